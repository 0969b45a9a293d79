// The launcher's text hooks: every visible launcher text passes through
// launcher_i18n_text, the one place a translation table would plug in. Only
// English exists, so texts come back unchanged.
#pragma once

extern "C" {
const char *launcher_i18n_language(void);  // "en"
// The text itself; "" for null.
const char *launcher_i18n_text(const char *text);
}
