// The line-preserving INI key editor every launcher writer of config.ini uses:
// it sets one key of one section and keeps every other line and comment.
#pragma once

// Sets section/key to value (null writes an empty value) in the INI file at
// path. A missing file counts as empty; a file that exists but cannot be read
// is left alone. The new text replaces the file through "<path>.tmp". true
// when the file now holds the line.
bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);
