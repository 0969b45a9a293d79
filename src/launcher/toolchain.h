// The build toolchain of the code-generation host: a portable pack
// ("cmake-clang-v1": bin/cmake, bin/clang, bin/clang++, python/, env.sh,
// quenth-toolchain.json) found on disk or installed into a per-user cache,
// else the tools on PATH. The pack is activated per child: every command the
// host starts gets an environment built from ours with the pack in front;
// this process's environment never changes. Nothing downloaded is unpacked
// before its pinned SHA-256 matches. A pack in a cache counts only once the
// installer has written its marker, last; downloads use the system's curl.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "launcher/launcher_host_config.h"

// ---- Settings: build-time values that same-named environment variables override
// The pack zip's download address.
std::string toolchain_download_url();
// The latest-release query, answering JSON with a "tag_name" member.
std::string toolchain_release_query_url();
// The pack zip's SHA-256 as 64 hex digits; empty when none is pinned.
std::string toolchain_pinned_sha256();
// A download can be offered only with an address and a pinned digest.
bool toolchain_download_offered();
// The toolchain repository the setup wizard names and links: its name, its
// page and its releases page (empty addresses are shown without a link).
std::string toolchain_repo_name();
std::string toolchain_repo_url();
std::string toolchain_releases_url();
// Texts of the setup wizard's media steps for other consoles: the
// disc-dumping tool's address and the expected GBA BIOS SHA-1 (hex).
std::string disc_dump_tool_url();
std::string gba_bios_sha1();

// ---- Shared routines
// Runs argv (argv[0] is the program: a path, or a name looked up on the
// toolchain's PATH) with the toolchain's environment, the current working
// directory and stdin from /dev/null, and waits. 1 with the exit status in
// *exit_code (1 when it did not exit normally); 0 when it could not start.
int run_cmdline_wait(const std::vector<std::string> &argv, unsigned *exit_code);
// The same with the environment `env` (ours when it is empty).
int run_cmdline_wait_in(const std::vector<std::string> &env, const std::vector<std::string> &argv,
                        unsigned *exit_code);
// Full path of `name` in the system's own program folders (/usr/bin, /bin,
// /usr/local/bin), never a pack's or the PATH; empty when it is not there.
std::string system_tool_path(const char *name);
// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string toolchain_file_sha256(const std::string &path);
// The first string member `name` of a JSON text, written "\"name\":\"" with
// nothing between; escapes decoded. 1 when at least one character was copied.
int json_get_string(const char *text, const char *name, char *out, size_t capacity);

// ---- Discovery and activation
// The file the installer writes into a pack's root once everything else is
// on disk: the SHA-256 of the zip it came from. A pack in a cache base
// without it is an unpack that never finished.
constexpr char kToolchainInstallMarker[] = "installed.sha256";
int pack_tool(const char *dir, const char *tool, char *out, size_t capacity);
// A pack anywhere: bin/cmake is enough (a folder the player named or
// placed beside the program or the project).
int resolve_pack_under(const char *base, char *out, size_t capacity);
// A pack the installer finished: bin/cmake and the install marker. The
// cache bases are searched this way.
int resolve_installed_pack_under(const char *base, char *out, size_t capacity);
// The per-user cache bases, at most five, in priority order.
std::vector<std::string> collect_cache_bases();
// The first pack of the search into `out`; false (out empty) when none is
// found. Touches no module state, so any thread may ask.
bool find_toolchain_root(char *out, size_t capacity);
// Fills the module's toolchain root; false when no pack is found.
bool resolve_toolchain_root();
// The child environment with the pack at `root` activated (empty for an
// empty root: children get our environment unchanged).
std::vector<std::string> toolchain_env_for(const char *root);
// Makes that the module's child environment.
void activate_toolchain(const char *root);
// Finds the pack (activating it) and resolves cmake, python and a C
// compiler. False with the reason in `message` when one is missing.
bool resolve_tools(char *message, size_t capacity);
// Extracts a pack zip into `dest` (which must be base/latest or base/offline
// of a cache base). Absolute, ".." and link entries refuse the whole zip
// before anything is written. The zip is unpacked into a hidden folder
// beside `dest`, checked and marked, and only then swapped in: any failure
// (a full disk, a broken zip) leaves the pack already at `dest` as it was.
int extract_zip(const char *zip, const char *dest, char *message, size_t capacity);
// Tidies `dest` after an install that was cut short: a finished pack left
// aside between the two renames of the swap goes back, and the hidden
// folders of an unfinished unpack are removed.
void recover_pack_folder(const char *dest);
// The version compare of the update check: 1 when `latest` is newer.
int toolchain_version_newer(const char *installed, const char *latest);

// ---- The launcher's toolchain slots
int host_toolchain_is_ready();
// 1 when a portable pack is found (the tools come from it), else 0.
int host_toolchain_pack_found();
// The folder where a placed pack is found: QUENTH_TOOLCHAIN_DIR when set,
// else the project's "toolchain" folder; 0 when neither is known or fits.
int host_toolchain_dir_text(char *out, size_t capacity);
// mode 0: install only from `zip`; 1: also download when no usable toolchain
// exists; 2: download even when one exists (update).
int host_ensure_toolchain_with_progress(int mode, const char *zip, char *message, size_t capacity,
                                        LauncherProgressFn progress, LauncherPrepJob *job);
int host_toolchain_update_available(char *installed, size_t installed_capacity, char *latest,
                                    size_t latest_capacity);
