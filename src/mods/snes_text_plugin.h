// The translation plug-in this program offers its mod packages: a feature
// that claims it has its package's translation table written over the
// game's text while the feature is enabled.
#pragma once

// The plug-in id a feature names in its `plugins` list.
inline constexpr const char *kSnesTextPluginId = "snes.text-translation";
// The table's file name inside the package folder.
inline constexpr const char *kSnesTextPluginTable = "translation.toml";

extern "C" {
// Activation entry: loads the table of the committed feature that claims the
// plug-in, picks the feature's "language" option (else the table's default
// language), and hooks the engine's frame pass.
void snes_text_plugin_activate(void);
// Reset callback: drops the table of an earlier activation, so a feature
// disabled since then no longer translates.
void snes_text_plugin_reset(void);
// Registers both with the mod runtime, as a title that offers the plug-in
// does before its packages are committed.
void snes_text_plugin_register(void);
}
