// Manifest reader and package catalog: the manifest edge cases as a table
// (the error message with its line number, or the value stored), the value
// forms at their limits, the catalog of an empty root, version order,
// packages that fail on their own and the whole-file reader's size limit.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "mods/mod_runtime_internal.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

// One row of the EdgeCases table. The loop writes the package head plus the body to a file, reads
// it back, and then either compares the whole error text or runs the check on the package that was
// read.
struct ManifestCase {
  const char *name;
  std::string body;  // after the package head
  std::string error;  // empty: accepted
  // Null when acceptance alone is the point. It runs only after a successful read, so a check may
  // index into the package's lists.
  std::function<void(const Vornak::Package &)> check;
};

const std::string kPkgHead = Head("p", "1.0");  // 7 lines

std::string opt(const std::string &lines) { return FeatureLines("f") + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\n" + lines; }

}  // namespace

TEST(Manifest, EdgeCases) {
  // Errors tied to one field or line carry a line number, while errors about a whole table, such
  // as a duplicate variant or a bad patch path, carry none. Line numbers count from the top of the
  // file, head included.
  const std::vector<ManifestCase> cases = {
      {"hash inside quotes is text", FeatureLines("f", "description = \"a # b\" # note\n"), "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.features[0].description, "a # b"); }},
      {"escape t stores a tab", FeatureLines("f", "description = \"a\\tb\"\n"), "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.features[0].description, "a\tb"); }},
      {"backslash q", FeatureLines("f", "description = \"a\\qb\"\n"), "invalid or unsupported manifest field 'description' on line 11", nullptr},
      {"lone backslash before closing quote", FeatureLines("f", "description = \"ab\\\"\n"),
       "invalid or unsupported manifest field 'description' on line 11", nullptr},
      {"single quotes", FeatureLines("f", "description = 'x'\n"), "invalid or unsupported manifest field 'description' on line 11", nullptr},
      {"array value", FeatureLines("f", "description = [\"x\"]\n"), "invalid or unsupported manifest field 'description' on line 11", nullptr},
      {"single bracket table", "[package]\n" + FeatureLines("f"), "invalid manifest line 8", nullptr},
      {"unknown section", "[[extra]]\n", "unsupported manifest section [[extra]]", nullptr},
      {"choice before option", "[[option.choice]]\n", "option.choice appears before option", nullptr},
      {"repeated key keeps the last", FeatureLines("f", "name = \"one\"\nname = \"two\"\n"), "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.features[0].name, "two"); }},
      {"integer default 007", opt("type = \"integer\"\nmin = 0\nmax = 10\ndefault = 007\n"), "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.options[0].default_value, "7"); }},
      {"boolean default true", opt("default = true\n"), "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.options[0].default_value, "true"); }},
      {"integer without default", opt("type = \"integer\"\n"), "Speed is outside its allowed range", nullptr},
      {"unknown choice default", opt("type = \"choice\"\ndefault = \"c\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n"),
       "Speed has an unknown choice", nullptr},
      {"choice after a later feature attaches to the option",
       opt("type = \"choice\"\ndefault = \"a\"\n") + FeatureLines("g") + "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n", "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.options[0].choices.size(), 1u); }},
      // 2^64 - 1 is a multiple of 3: INT64_MAX is on the step, INT64_MAX - 1 is not.
      {"INT64_MIN range with step 3, value off the step",
       opt("type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\nstep = 3\ndefault = 9223372036854775806\n"),
       "Speed is outside its allowed range", nullptr},
      {"INT64_MIN range, INT64_MAX on the step",
       opt("type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\nstep = 3\ndefault = 9223372036854775807\n"), "",
       nullptr},
      {"integer above int64", opt("type = \"integer\"\nmax = 9223372036854775808\n"), "invalid or unsupported manifest field 'max' on line 16", nullptr},
      {"format_version 2", std::string(), "", nullptr},  // replaced below
      {"boot pokes with empty piece and trailing comma",
       FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"main\"\nboot_pokes = \"0x0010=1, ,0x0011=0x02,\"\n", "",
       [](const Vornak::Package &p) {
         // The string splits at its commas into four pieces, two of them blank, and only the two
         // real pokes are stored. The assertion guards the indexing below; when it fails it leaves
         // just this lambda, and the loop goes on with the next row.
         ASSERT_EQ(p.variants[0].boot_pokes.size(), 2u);
         EXPECT_EQ(p.variants[0].boot_pokes[1].address, 0x11u);
         EXPECT_EQ(p.variants[0].boot_pokes[1].value, 2);
       }},
      {"nine boot pokes", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nboot_pokes = \"1=1,2=1,3=1,4=1,5=1,6=1,7=1,8=1,9=1\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15", nullptr},
      {"boot poke address too large", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nboot_pokes = \"0x1000000=1\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15", nullptr},
      {"boot poke value too large", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nboot_pokes = \"1=0x100\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 15", nullptr},
      {"address -1 refused", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nboot_entry = -1\n",
       "invalid or unsupported manifest field 'boot_entry' on line 15", nullptr},
      {"address with an inner blank refused", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nboot_entry = \"0x 10\"\n",
       "invalid or unsupported manifest field 'boot_entry' on line 15", nullptr},
      {"selector_wram at its limits", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nselector_wram = \"0x1FFFF=0xFF\"\n", "",
       [](const Vornak::Package &p) {
         // 0x1FFFF with value 0xFF is the upper edge that is still accepted; the next row goes one
         // address further, to 0x20000, and is refused.
         EXPECT_TRUE(p.variants[0].has_selector_wram);
         EXPECT_EQ(p.variants[0].selector_wram_address, 0x1FFFFu);
       }},
      {"selector_wram address too large", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nselector_wram = \"0x20000=1\"\n",
       "invalid or unsupported manifest field 'selector_wram' on line 15", nullptr},
      {"boot_entry three ways", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"a\"\nmodule = \"m\"\nboot_entry = 0x8000\n"
                                "[[variant]]\nfeature = \"f\"\nid = \"b\"\nmodule = \"m\"\nboot_entry = \"0x8000\"\n"
                                "[[variant]]\nfeature = \"f\"\nid = \"c\"\nmodule = \"m\"\nboot_entry = 32768\n", "",
       [](const Vornak::Package &p) {
         // Bare hexadecimal, quoted hexadecimal and decimal must all give the same number: 32768
         // is 0x8000. The id is printed to show which form failed.
         for (const auto &v : p.variants) EXPECT_EQ(v.boot_entry, 0x8000u) << v.id;
         // The variant gives neither a display name nor a save namespace, so both fall back to its
         // id.
         EXPECT_EQ(p.variants[0].display_name, "a");
         EXPECT_EQ(p.variants[0].save_namespace, "a");
       }},
      {"save_namespace ../x refused", FeatureLines("f") + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nsave_namespace = \"../x\"\n",
       "manifest has an invalid or duplicate variant", nullptr},
      {"plugin naming a later feature", "[[plugin]]\nfeature = \"f\"\nid = \"x.y\"\n" + FeatureLines("f"), "plugin has an invalid feature or id", nullptr},
      {"plugin attached", FeatureLines("f") + "[[plugin]]\nfeature = \"f\"\nid = \"x.y\"\n", "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.features[0].plugins, std::vector<std::string>{"x.y"}); }},
      {"same resource id under two features", FeatureLines("f") + FeatureLines("g") +
                                                   "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n[[external_rom]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\nformat = \"n64\"\n"
                                                   "[[resource]]\nfeature = \"g\"\nid = \"d\"\nlabel = \"D\"\nformat = \"folder\"\n", "",
       [](const Vornak::Package &p) {
         // The first resource names no format and gets the general pattern and description.
         EXPECT_EQ(p.resources[0].file_patterns, "*");
         EXPECT_EQ(p.resources[0].file_description, "Owner resource");
         // An external_rom table lands in the same list as the resource tables, in file order, so
         // it is entry 1 here. The n64 format supplies both the patterns and the description.
         EXPECT_EQ(p.resources[1].file_patterns, "*.z64,*.v64,*.n64");
         EXPECT_EQ(p.resources[1].file_description, "Nintendo 64 ROM");
         // A folder resource has no file patterns at all, unlike the "*" of a resource without a
         // format.
         EXPECT_EQ(p.resources[2].file_patterns, "");
       }},
      {"same variant id under two features", FeatureLines("f") + FeatureLines("g") +
                                                  "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\n[[variant]]\nfeature = \"g\"\nid = \"v\"\nmodule = \"m\"\n",
       "manifest has an invalid or duplicate variant", nullptr},
      {"patch ../", FeatureLines("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"../x.ips\"\n", "manifest has an invalid patch", nullptr},
      {"patch drive colon", FeatureLines("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"c:x.ips\"\n", "manifest has an invalid patch", nullptr},
      {"patch leading slash", FeatureLines("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"/x.ips\"\n", "manifest has an invalid patch", nullptr},
      {"patch with backslashes joins with slashes", FeatureLines("f") + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"dir\\\\x.ips\"\n", "",
       [](const Vornak::Package &p) { EXPECT_EQ(p.patches[0].file, "dir/x.ips"); }},
      {"blank and comment lines count", "\n   \n# note\n[[feature]]\nid = 7\n", "invalid or unsupported manifest field 'id' on line 12", nullptr},
      {"upper-case target digest", "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n" + FeatureLines("f"),
       "manifest has an invalid target", nullptr},
  };
  // All rows share this root and write the same manifest path, so each row replaces the text of
  // the one before.
  const fs::path root = FreshRoot();
  for (const ManifestCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kPkgHead + c.body;
    // A copy, because the row is const and the format_version row needs another expected text than
    // the one in the table.
    std::string expected = c.error;
    if (std::string(c.name) == "format_version 2") {
      text = "format_version = 2\n" + kPkgHead.substr(kPkgHead.find('\n') + 1) + FeatureLines("f");
      expected = "invalid or unsupported manifest field 'format_version' on line 1";
    }
    WriteText(root / "manifest.toml", text);
    // A new package for each row, so that nothing stored by an earlier row can satisfy a later
    // check.
    Vornak::Package p;
    std::string error;
    const bool ok = Vornak::read_manifest(root / "manifest.toml", p, &error);
    if (expected.empty()) {
      EXPECT_TRUE(ok) << error;
      // The check is skipped after a failed read, since its indexing could run past lists that
      // were never filled.
      if (ok && c.check) c.check(p);
    } else {
      EXPECT_FALSE(ok);
      // The whole message is compared, so a change of wording or line number in the reader shows
      // up here.
      EXPECT_EQ(error, expected);
    }
  }
}

TEST(Manifest, MissingFormatVersionAndByteOrderMark) {
  const fs::path root = FreshRoot();
  Vornak::Package p;
  std::string error;
  // Everything up to and including the first newline is dropped, which removes format_version and
  // nothing else. A missing field has no line to point to, so the error names none.
  WriteText(root / "m.toml", kPkgHead.substr(kPkgHead.find('\n') + 1) + FeatureLines("f"));
  EXPECT_FALSE(Vornak::read_manifest(root / "m.toml", p, &error));
  EXPECT_EQ(error, "manifest is missing required package fields");
  // A second package keeps whatever the first failed read stored out of this one.
  Vornak::Package q;
  WriteText(root / "m.toml", "\xEF\xBB\xBF" + kPkgHead + FeatureLines("f"));
  EXPECT_FALSE(Vornak::read_manifest(root / "m.toml", q, &error));
  // The literal is split on purpose. A hexadecimal escape takes in every hex digit that follows,
  // so the f of format_version would otherwise be read as part of \xBF.
  EXPECT_EQ(error, "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1");
}

TEST(Catalog, IdentifierRule) {
  // The vector type is spelled out because a braced list that mixes literals and std::string has
  // no single type to deduce. 96 characters is the longest id accepted; the list below tries 97.
  for (const std::string &id : std::vector<std::string>{"a", "a.b", "x_y-9", std::string(96, 'z')}) EXPECT_TRUE(Vornak::valid_id(id)) << id;
  for (const std::string &id : std::vector<std::string>{"", ".a", "a.", "A", "a b", "a/b", std::string(97, 'z')})
    EXPECT_FALSE(Vornak::valid_id(id)) << id;
  // Text made only of blanks and tabs trims to nothing.
  EXPECT_EQ(Vornak::trim(" \t \t"), "");
}

TEST(Catalog, EmptyRootHoldsOnlyTheBuiltInPackage) {
  // Nothing is installed here, so the one package found below comes from the engine and not from
  // disk.
  const fs::path root = FreshRoot();
  ASSERT_TRUE(Init(root)) << Error();
  Vornak::Runtime &rt = Vornak::state();
  ASSERT_EQ(rt.packages.size(), 1u);
  // Packages are held by id and then by version. Calling at() makes a missing entry throw, where
  // operator[] would add an empty one and hide the fault.
  const Vornak::Package &b = rt.packages.at("vornak.diagnostics.coverage").at("1.0.0");
  EXPECT_TRUE(b.builtin);
  ASSERT_EQ(b.targets.size(), 1u);
  EXPECT_EQ(b.targets[0].game_id, kGame);
  EXPECT_EQ(b.targets[0].rom_sha256, kSha);
  EXPECT_EQ(b.features.at(0).name, "Coverage Capture");
  EXPECT_TRUE(rt.valid);
}

TEST(Catalog, VersionOrderAndSkippedEntries) {
  const fs::path root = FreshRoot();
  // The two versions sort differently as text and as numbers: at the third character 9 is greater
  // than 1, so 1.9.0 comes after 1.10.0 as text, while as numbers 10 is above 9.
  Install(root, "pkg", "1.9.0", FeatureLines("f"));
  Install(root, "pkg", "1.10.0", FeatureLines("f"));
  fs::create_directories(root / "packages" / "pkg" / "2.0" / "manifest.toml");  // a directory, ignored
  // Neither an id folder without versions nor one that holds only a loose file may add a package
  // or make the scan fail.
  fs::create_directories(root / "packages" / "empty");
  WriteText(root / "packages" / "files" / "readme.txt", "x");
  ASSERT_TRUE(Init(root)) << Error();
  Vornak::Runtime &rt = Vornak::state();
  // That is pkg and the built-in package; the folders empty and files add no entry.
  EXPECT_EQ(rt.packages.size(), 2u);
  EXPECT_EQ(rt.packages.at("pkg").size(), 2u);
  // No version was chosen, and the expected pick is the one that sorts last as text. Changing how
  // versions are compared or picked can change this result.
  EXPECT_EQ(Vornak::selected_package(rt, "pkg")->version, "1.9.0");
}

// Each package folder stands on its own: one whose manifest cannot be read,
// is malformed or does not match its folders, and a folder named like an
// archive, are recorded as failed with the reason (one line each on stderr,
// once per process) while every other package is read.
TEST(Catalog, FailedPackagesAreRecordedAndTheRestRead) {
  const fs::path root = FreshRoot();
  const fs::path packages = root / "packages";
  Install(root, "good", "1.0", FeatureLines("f"));
  Install(root, "pkg", "1.0", FeatureLines("f"));  // beside a bad version of the same package
  // The folder says 9.9 but the manifest says 1.0. It must neither count as a version of its own
  // nor disturb the good pkg 1.0 beside it.
  WriteText(packages / "pkg" / "9.9" / "manifest.toml", Head("pkg", "1.0") + FeatureLines("f"));
  // Here the id differs instead of the version: the manifest claims pkg from inside the folder
  // other.
  WriteText(packages / "other" / "1.0" / "manifest.toml", Head("pkg", "1.0") + FeatureLines("f"));
  Install(root, "bad", "1.0", "[[extra]]\n");
  // This manifest is well formed and matches its folders; it is refused only because its id
  // belongs to the engine.
  WriteText(packages / "vornak.diagnostics.coverage" / "1.0.0" / "manifest.toml",
            Head("vornak.diagnostics.coverage", "1.0.0") + FeatureLines("f"));
  fs::create_directories(packages / "loop" / "1.0");
  // The link's target is relative, so it is looked up in the link's own folder and leads back to
  // the link itself. Opening it fails with the system's message for too many symbolic links, which
  // is expected word for word below.
  fs::create_symlink("manifest.toml", packages / "loop" / "1.0" / "manifest.toml");  // cannot be resolved
  // The folder's name decides here: one with a usable manifest inside and an empty one get the
  // same message.
  WriteText(packages / "unpacked.snesmod" / "manifest.toml", Head("unpacked", "1.0") + FeatureLines("f"));
  fs::create_directories(packages / "unpacked.snesmod" / "assets");
  fs::create_directories(packages / "empty.snesmod");

  // Capture has to start before the first scan, because each line is printed once per process and
  // the second scan stays silent.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Init(root)) << Error();
  ASSERT_TRUE(Init(root)) << Error();  // a rescan repeats no line
  const std::string err = testing::internal::GetCapturedStderr();

  Vornak::Runtime &rt = Vornak::state();
  EXPECT_EQ(rt.packages.size(), 3u);  // good, pkg and the built-in package
  EXPECT_EQ(rt.packages.at("good").size(), 1u);
  ASSERT_EQ(rt.packages.at("pkg").size(), 1u);
  // The version left must be the properly filed 1.0, not the misfiled 9.9.
  EXPECT_EQ(rt.packages.at("pkg").count("1.0"), 1u);
  EXPECT_TRUE(rt.packages.at("vornak.diagnostics.coverage").at("1.0.0").builtin);

  // Keyed by name, so the comparison does not depend on the order in which the folders were
  // scanned.
  std::map<std::string, std::string> failed;
  for (const Vornak::FailedPackage &f : rt.failed_packages) failed[f.name] = f.message;
  const std::string archive_folder =
      " is a folder, not a .snesmod archive: install the archive file itself instead of unpacking it into the "
      "packages folder";
  // Failures inside a version folder are named id/version, while a folder named like an archive is
  // listed by its own name alone.
  const std::map<std::string, std::string> expected = {
      {"bad/1.0", "unsupported manifest section [[extra]]"},
      {"other/1.0", "package directory does not match manifest: " + (packages / "other/1.0/manifest.toml").string()},
      {"pkg/9.9", "package directory does not match manifest: " + (packages / "pkg/9.9/manifest.toml").string()},
      {"vornak.diagnostics.coverage/1.0.0",
       "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
      {"loop/1.0", "cannot read " + (packages / "loop/1.0/manifest.toml").string() +
                       ": Too many levels of symbolic links"},
      {"unpacked.snesmod", "unpacked.snesmod" + archive_folder},
      {"empty.snesmod", "empty.snesmod" + archive_folder},
  };
  // Equality of the whole map also catches a package that failed unexpectedly, such as good. The
  // records come from the second scan, so a rescan still reports every failure although it prints
  // nothing.
  EXPECT_EQ(failed, expected);
  for (const auto &[name, message] : expected) {
    const std::string line = "mods: package " + name + " not loaded: " + message + "\n";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << line << err;
    // The second search starts one character past the first hit. If there was no hit, npos + 1
    // wraps to 0 and the search simply fails again, so a missing line is not also reported as
    // repeated.
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "repeated: " << line;
  }
}

TEST(Catalog, ReadFileSizeLimit) {
  const fs::path root = FreshRoot();
  const fs::path file = root / "sparse.bin";
  // The limit is 256 MiB, and it is inclusive: 268435456 bytes are read and one byte more is
  // refused.
  for (off_t size : {off_t(268435456), off_t(268435457)}) {
    int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Growing the file with ftruncate sets its size without writing any data, so the test needs
    // almost no disk space where sparse files are supported. The accepted size is still read into
    // memory in full.
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    std::vector<uint8_t> bytes;
    std::string error;
    const bool ok = Vornak::read_file(file, bytes, &error);
    if (size == 268435456) {
      EXPECT_TRUE(ok) << error;
      // The holes of a sparse file read as zero bytes and count toward the length like any others.
      EXPECT_EQ(bytes.size(), size_t(size));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "archive is too large");
    }
  }
  fs::remove(file);
  // A folder opens like a file; its size is not taken for a file's.
  std::vector<uint8_t> bytes;
  std::string error;
  // The root itself is passed as the path, and the error has to say that it is a folder rather
  // than complain about a size.
  EXPECT_FALSE(Vornak::read_file(root, bytes, &error));
  EXPECT_EQ(error, "cannot read " + root.string() + ": it is a folder");
}
