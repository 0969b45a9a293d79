/*
 * Answers with fixed English and hands texts back untranslated.
 */
#include "launcher/launcher_i18n.h"

const char *launcher_i18n_language(void) { return "en"; }

const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
