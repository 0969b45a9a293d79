// Mod option rows: one typed option of a mod feature or package (switch,
// choice, whole number in a range, free text) with its editor, sending a
// changed value back to the mod provider only once an edit is complete.
// Used by the mods pages and by the netplay lobby's mods dialog.
#pragma once
#include "launcher/mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// One option row of a feature, including the provider call that stores a
// changed value; a refusal writes the provider failure message.
void draw_mod_feature_option(LauncherModel *model, const RecompLauncherCModFeature &feature,
                             const RecompLauncherCModOption &option);

// Whole-number editor in the current identity scope: true when a new value
// (limited to the range and snapped to the step grid from the minimum) was
// written to out this frame.
bool draw_mod_integer_option(const RecompLauncherCModOption &option, char *out, unsigned long long out_size);

// Text editor in the current identity scope: true when the field was left
// after an edit and its text was written to out.
bool draw_mod_text_option(const RecompLauncherCModOption &option, char *out, unsigned long long out_size);

// The options of a package, for providers that edit options per package
// rather than per feature: filtered by the mod search text, grouped under
// headers, sent with the provider's package option operation.
void draw_mod_package_options(LauncherModel *model, const LauncherTheme &theme,
                              const RecompLauncherCModPackage &package);

// Writes the provider's last error into the model's error text, or "The mod
// operation failed." when the provider has none.
void mod_provider_failure(LauncherModel *model);
// After an operation that succeeded: the provider's text, when it left one
// (what else the operation changed, such as a rival feature turned off),
// goes to the model's error text; otherwise the text stays as it was.
void mod_provider_notice(LauncherModel *model);

// Whether the provider edits mods per feature (its feature count, query,
// option query, enable and option set operations are all present).
bool mod_feature_ops_offered(const RecompLauncherCModProvider *provider);

// The package search: the query, lower-cased, occurs in the package's name,
// id, author and description joined by spaces; true for an empty query.
bool mod_text_matches(const char *query, const RecompLauncherCModPackage &package);
