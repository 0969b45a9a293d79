// Mesh blobs and drawing: builder/loader round trip with the bind-pose
// bounds, the loader's checks on edited blobs, a mutation sweep, and
// software draws checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mods/host_mesh.h"

namespace {

// Builds small meshes through the builder, turns them into blobs, loads them and draws them in
// software, comparing records, messages and pixels with fixed values. A builder takes textures,
// materials, display lists with their triangles, and then limbs, since the later entries refer to
// earlier ones by index; Finish ends it and yields a Blob. The loader cases change a blob's bytes
// at fixed offsets, so they depend on the exact record layout. The draw cases load a blob into a
// Scene, which holds the 16 x 16 surface and the draw parameters. kFail is the index returned when
// the builder refuses an entry.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// Colours go in as 0xRRGGBBAA, while surface pixels read as 0xAARRGGBB: opaque red is 0xFF0000FF
// here and 0xFFFF0000 in a Scene. The memset keeps fields not set here at zero, and the normal
// points along -z, which the lighting rows rely on.
HostMeshVertex V(float x, float y, float z, float s = 0, float t = 0, uint32_t rgba = 0xFFFFFFFFu) {
  HostMeshVertex v;
  std::memset(&v, 0, sizeof v);
  v.pos[0] = x;
  v.pos[1] = y;
  v.pos[2] = z;
  v.st[0] = s;
  v.st[1] = t;
  v.normal[2] = -127;
  v.color[0] = uint8_t(rgba >> 24);
  v.color[1] = uint8_t(rgba >> 16);
  v.color[2] = uint8_t(rgba >> 8);
  v.color[3] = uint8_t(rgba);
  return v;
}

// Numbers in a blob are little-endian. The accessors do not check the range, so all four bytes
// from the offset must exist.
struct Blob {
  std::vector<uint8_t> bytes;
  uint32_t U32(size_t at) const {
    // The top byte is widened first, because a value of 0x80 or more shifted by 24 would not fit
    // an int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
  }
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
  }
  // Copies the bit pattern, so NaN and infinity reach the blob as they are.
  void SetF(size_t at, float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    Set32(at, b);
  }
};

// Consumes the builder: it is destroyed here and must not be used afterwards. The buffer is copied
// and then released with free; if finishing fails, the check reports it and the Blob comes back
// empty.
Blob Finish(HostMeshBuilder *b) {
  uint8_t *bytes = nullptr;
  size_t size = 0;
  const char *msg = "unset";
  EXPECT_EQ(host_mesh_builder_finish(b, &bytes, &size, &msg), 1) << msg;
  Blob out;
  if (bytes) out.bytes.assign(bytes, bytes + size);
  std::free(bytes);
  host_mesh_builder_destroy(b);
  return out;
}

// Two limbs: a root at (10, 0, 0) with "body", and a child 5 up turned 90
// degrees about Z with "arm". One 16-texel texture and a pose.
Blob TwoLimbBlob() {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t texels[16];
  // The low bytes run 5, 15, ... 155, so a texel's index can be read back from its colour.
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | uint32_t(i * 10 + 5);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 16, 1, 0, 0, 0, 0, texels), 0u);
  const uint32_t mat = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "body"), 0u);
  HostMeshVertex a = V(0, 0, 0), c = V(1, 0, 0), d = V(0, 2, 0);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, mat, &a, &c, &d), 1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "arm"), 1u);
  HostMeshVertex e = V(0, 0, 0), f = V(2, 0, 0), g = V(0, 0, 3);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, mat, &e, &f, &g), 1);
  // The child's offset is relative to its parent. A quarter turn takes the arm's (2, 0, 0) to (0,
  // 2, 0), and adding both offsets gives (10, 7, 0).
  const float t0[3] = {10, 0, 0}, t1[3] = {0, 5, 0}, r1[3] = {0, 0, 90};
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, t0, nullptr), 0u);
  EXPECT_EQ(host_mesh_builder_add_limb(b, 0, 1, t1, r1), 1u);
  // Three angles for each of the two limbs. They are all zero, unlike the arm's own 90 degrees, so
  // the bounds show which of the two rotations was used.
  const float origin[3] = {0, 0, 0}, rot[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "rest", origin, rot, 2), 0u);
  return Finish(b);
}

// The caller frees the mesh. Starting from "unset" shows that the loader itself clears the message
// on success.
HostMesh *Load(const Blob &blob, const char **msg = nullptr) {
  const char *m = "unset";
  HostMesh *mesh = host_mesh_load(blob.bytes.data(), blob.bytes.size(), &m);
  if (msg) *msg = m;
  return mesh;
}

// After the free the pointer is only compared with null, never followed. A failed load passes null
// to host_mesh_free.
std::string LoadMessage(const Blob &blob) {
  const char *msg = nullptr;
  HostMesh *mesh = Load(blob, &msg);
  host_mesh_free(mesh);
  return mesh ? "ok" : msg;
}

TEST(HostMeshTest, BuilderRoundTripKeepsRecordsAndBindBounds) {
  const Blob blob = TwoLimbBlob();
  // The header's word at 80 holds the size of the whole blob.
  ASSERT_EQ(blob.U32(80), blob.bytes.size());
  const char *msg = "unset";
  HostMesh *mesh = Load(blob, &msg);
  ASSERT_NE(mesh, nullptr) << msg;
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(mesh->triangle_count, 2u);
  EXPECT_EQ(mesh->limb_count, 2u);
  // The last texel is 15 * 10 + 5 = 155.
  EXPECT_EQ(mesh->textures[0].texels[15], 0xFF000000u | 155u);
  EXPECT_EQ(mesh->triangles[1].v[2].pos[2], 3.0f);
  EXPECT_EQ(mesh->triangles[0].v[0].color[3], 0xFF);
  EXPECT_EQ(host_mesh_find_display_list(mesh, "arm"), 1);
  EXPECT_EQ(host_mesh_find_display_list(mesh, "leg"), -1);
  EXPECT_EQ(host_mesh_find_pose(mesh, "rest"), 0);
  EXPECT_EQ(host_mesh_find_pose(nullptr, "rest"), -1);
  // Body spans (10,0,0)..(11,2,0); the arm lands at (10,5,0), (10,7,0), (10,5,3).
  const float want_min[3] = {10, 0, 0}, want_max[3] = {11, 7, 3};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(mesh->bounds_min[j], want_min[j], 1e-5) << j;
    EXPECT_NEAR(mesh->bounds_max[j], want_max[j], 1e-5) << j;
  }
  float lo[3], hi[3];
  // List bounds are in the list's own space: the arm reaches x = 2 here, before its limb turns and
  // moves it.
  ASSERT_EQ(host_mesh_display_list_bounds(mesh, 1, lo, hi), 1);
  EXPECT_EQ(hi[0], 2.0f);
  EXPECT_EQ(hi[2], 3.0f);
  // The lists are 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(host_mesh_display_list_bounds(mesh, 2, lo, hi), 0);
  host_mesh_free(mesh);
}

TEST(HostMeshTest, BuilderDeduplicatesAndRefuses) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t texels[4] = {1, 2, 3, 4};
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0u);
  // An identical texture gets the index of the first one back.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), 0u);
  // One differing wrap mode makes a new record, with its own four texels: two records give the 8
  // texels of 4 bytes counted below, where a stored repeat would make it 12.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 1, 0, 0, 0, texels), 1u);
  // The width limit is 1024. The array holds four texels, so the refusal has to come before any
  // are read.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1025, 1, 0, 0, 0, 0, texels), kFail);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1, 1, 0, 0, 0, 0, nullptr), kFail);
  const uint8_t red[4] = {255, 0, 0, 255};
  EXPECT_EQ(host_mesh_builder_add_material(b, 1, 0, red, nullptr), 0u);
  EXPECT_EQ(host_mesh_builder_add_material(b, 1, 0, red, nullptr), 0u);
  // Textures 0 and 1 exist, so index 2 is out of range.
  EXPECT_EQ(host_mesh_builder_add_material(b, 1, 2, red, nullptr), kFail);
  EXPECT_EQ(host_mesh_builder_material_count(b), 1u);
  HostMeshVertex v = V(0, 0, 0), w = V(1, 0, 0), x = V(0, 1, 0);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, &v, &w, &x), 0);  // no display list yet
  // A refused triangle leaves the count alone.
  EXPECT_EQ(host_mesh_builder_triangle_count(b), 0u);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, ""), kFail);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "a"), 0u);
  // Lists are looked up by name, so a second "a" is refused.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "a"), kFail);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 1, &v, &w, &x), 0);  // material out of range
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, &v, &w, &x), 1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 1, nullptr, nullptr), kFail);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr), 0u);
  const Blob blob = Finish(b);
  EXPECT_EQ(blob.U32(12), 2u);      // textures
  EXPECT_EQ(blob.U32(16), 1u);      // materials
  EXPECT_EQ(blob.U32(68), 8u * 4);  // the repeated texture's texels are stored once
  EXPECT_EQ(LoadMessage(blob), "ok");

  HostMeshBuilder *self = host_mesh_builder_create();
  host_mesh_builder_add_material(self, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(self, "a");
  host_mesh_builder_add_triangle(self, 0, &v, &w, &x);
  // Adding this limb is not checked here; the bad parent is reported when the builder is finished.
  host_mesh_builder_add_limb(self, 0, 0, nullptr, nullptr);  // its own parent
  uint8_t *bytes = nullptr;
  size_t size = 0;
  const char *msg = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(self, &bytes, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: limb parent out of range");
  // The failed finish left the builder alive, so it can be called again, and it still has to be
  // destroyed by hand.
  EXPECT_EQ(host_mesh_builder_finish(self, nullptr, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: bad arguments");
  host_mesh_builder_destroy(self);
}

// Offsets in a TwoLimbBlob (two triangles, two lists, two limbs, one pose).
constexpr size_t kTexRec = 84, kMatRec = kTexRec + 12, kTriRec = kMatRec + 16, kListRec = kTriRec + 2 * 88,
                 kLimbRec = kListRec + 2 * 40;

TEST(HostMeshTest, LoaderChecksEditedBlobs) {
  struct Case {
    const char *what;
    std::function<void(Blob &)> edit;
    std::string want;
  };
  // Records follow the 84-byte header in the order of the offsets above. The second list starts at
  // triangle 1, so a count of 2 ends at 3, past the two triangles, while the first list may take
  // both. Limb 1 already has parent 0, so giving limb 0 parent 1 closes a cycle.
  const std::vector<Case> cases = {
      {"83 bytes", [](Blob &b) { b.bytes.resize(83); }, "host_mesh: blob missing or implausible size"},
      {"all counts 0",
       [](Blob &b) {
         // A bare header with valid magic, version, scale and size leaves the zero counts as the
         // only fault.
         b.bytes.assign(84, 0);
         std::memcpy(b.bytes.data(), "N64MESHB", 8);
         b.Set32(8, 1);
         b.SetF(36, 1.0f);
         b.Set32(80, 84);
       },
       "host_mesh: empty mesh"},
      {"magic", [](Blob &b) { b.bytes[0] = 'X'; }, "host_mesh: bad magic"},
      {"version", [](Blob &b) { b.Set32(8, 2); }, "host_mesh: unsupported version"},
      {"count", [](Blob &b) { b.Set32(20, 1048577); }, "host_mesh: count out of range"},
      {"total", [](Blob &b) { b.Set32(80, b.U32(80) + 4); }, "host_mesh: total_size mismatch"},
      {"scale", [](Blob &b) { b.SetF(36, 0.0f); }, "host_mesh: bad model_scale"},
      {"nan scale", [](Blob &b) { b.SetF(36, std::nanf("")); }, "host_mesh: bad model_scale"},
      {"unaligned", [](Blob &b) { b.Set32(44, b.U32(44) + 2); }, "host_mesh: section out of bounds"},
      {"triangles past end", [](Blob &b) { b.Set32(20, 200); }, "host_mesh: section out of bounds"},
      {"offset wraps 32 bits", [](Blob &b) { b.Set32(64, 0xFFFFFFFCu); }, "host_mesh: section out of bounds"},
      {"rotations past end", [](Blob &b) { b.Set32(76, b.U32(76) + 4); }, "host_mesh: section out of bounds"},
      {"wrap 3", [](Blob &b) { b.bytes[kTexRec + 4] = 3; }, "host_mesh: invalid texture record"},
      {"mask 11", [](Blob &b) { b.bytes[kTexRec + 7] = 11; }, "host_mesh: invalid texture record"},
      {"texels past pool", [](Blob &b) { b.Set32(kTexRec + 8, 1); }, "host_mesh: invalid texture record"},
      {"textured without texture", [](Blob &b) { b.Set32(kMatRec, 1); }, "host_mesh: invalid material texture"},
      {"texture index 1", [](Blob &b) { b.Set32(kMatRec + 4, 1); }, "host_mesh: invalid material texture"},
      {"triangle material", [](Blob &b) { b.Set32(kTriRec, 1); }, "host_mesh: triangle material out of range"},
      {"vertex 1e6", [](Blob &b) { b.SetF(kTriRec + 4, 1000000.0f); }, "ok"},
      {"vertex above 1e6", [](Blob &b) { b.SetF(kTriRec + 4, std::nextafter(1000000.0f, 2e6f)); },
       "host_mesh: non-finite vertex"},
      {"vertex inf s", [](Blob &b) { b.SetF(kTriRec + 4 + 12, INFINITY); }, "host_mesh: non-finite vertex"},
      {"list ends at count", [](Blob &b) { b.Set32(kListRec + 36, 2); }, "ok"},
      {"list one past", [](Blob &b) { b.Set32(kListRec + 40 + 36, 2); }, "host_mesh: display list range out of bounds"},
      {"list wraps 32 bits", [](Blob &b) { b.Set32(kListRec + 32, 0xFFFFFFFFu); },
       "host_mesh: display list range out of bounds"},
      {"own parent", [](Blob &b) { b.Set32(kLimbRec + 32, 1); }, "host_mesh: invalid limb record"},
      {"limb list", [](Blob &b) { b.Set32(kLimbRec + 4, 2); }, "host_mesh: invalid limb record"},
      {"limb nan", [](Blob &b) { b.SetF(kLimbRec + 20, NAN); }, "host_mesh: invalid limb record"},
      {"each other's parent", [](Blob &b) { b.Set32(kLimbRec, 1); }, "host_mesh: limb parent cycle"},
      {"pose offset 1", [](Blob &b) { b.Set32(kLimbRec + 64 + 44, 1); }, "host_mesh: invalid pose record"},
      {"pose offset 3", [](Blob &b) { b.Set32(kLimbRec + 64 + 44, 3); }, "host_mesh: invalid pose record"},
      {"pose rotation nan", [](Blob &b) { b.SetF(b.U32(72) + 20, NAN); }, "host_mesh: non-finite pose rotation"},
  };
  const Blob good = TwoLimbBlob();
  for (const Case &c : cases) {
    // Each edit works on its own copy, so no case sees another's damage.
    Blob b = good;
    c.edit(b);
    EXPECT_EQ(LoadMessage(b), c.want) << c.what;
  }
  // Null data and a null message pointer are both accepted as arguments.
  EXPECT_EQ(host_mesh_load(nullptr, 100, nullptr), nullptr);

  // 1024 texels wide loads; widened to 1025 over a pool that holds 1025
  // texels, only the width is wrong.
  HostMeshBuilder *b = host_mesh_builder_create();
  std::vector<uint32_t> texels(1024, 0xFF00FF00u);
  host_mesh_builder_add_texture(b, 1024, 1, 0, 0, 0, 0, texels.data());
  // Adds the 1025th texel to the pool, so that the widened record below still lies inside it.
  host_mesh_builder_add_texture(b, 1, 1, 0, 0, 0, 0, texels.data());
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  // One point used three times is enough: the loader accepts a triangle without area.
  HostMeshVertex v = V(0, 0, 0);
  host_mesh_builder_add_triangle(b, 0, &v, &v, &v);
  host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr);
  Blob wide = Finish(b);
  EXPECT_EQ(LoadMessage(wide), "ok");
  // 1024 is stored as bytes 00 04, so a low byte of 1 makes it 0x0401.
  wide.bytes[kTexRec] = 1;  // 1025
  EXPECT_EQ(LoadMessage(wide), "host_mesh: invalid texture record");
}

TEST(HostMeshTest, MutatedAndTruncatedBlobsLoadOrGiveAConstantMessage) {
  // The full list of texts accepted here; a new loader message must be added or the sweep will
  // fail on it.
  const std::set<std::string> messages = {
      "host_mesh: blob missing or implausible size", "host_mesh: bad magic", "host_mesh: unsupported version",
      "host_mesh: count out of range", "host_mesh: total_size mismatch", "host_mesh: bad model_scale",
      "host_mesh: section out of bounds", "host_mesh: empty mesh", "host_mesh: invalid texture record",
      "host_mesh: invalid material texture", "host_mesh: triangle material out of range",
      "host_mesh: non-finite vertex", "host_mesh: display list range out of bounds",
      "host_mesh: invalid limb record", "host_mesh: limb parent cycle", "host_mesh: no root limb",
      "host_mesh: invalid pose record", "host_mesh: non-finite pose rotation"};
  const Blob good = TwoLimbBlob();
  // A fixed seed repeats the same edits on every run, so a failure can be reproduced.
  std::mt19937 rng(28);
  int loaded = 0;
  for (int i = 0; i < 10000; ++i) {
    Blob b = good;
    // Every fourth round cuts the blob short; the others change one to four bytes in place.
    if (i % 4 == 0) {
      b.bytes.resize(rng() % good.bytes.size());
      // Without the corrected size, each cut would stop at the size check and never reach the
      // section checks. Below 84 bytes the word at 80 is not complete, or is absent.
      if (b.bytes.size() >= 84) b.Set32(80, uint32_t(b.bytes.size()));
    } else {
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = rng() % b.bytes.size();
        // Half of the edits put in a random byte, the other half flip one bit, which stays closer
        // to valid values.
        b.bytes[at] = (rng() % 2) ? uint8_t(rng()) : uint8_t(b.bytes[at] ^ (1u << (rng() % 8)));
      }
    }
    const char *msg = "unset";
    HostMesh *mesh = host_mesh_load(b.bytes.data(), b.bytes.size(), &msg);
    if (mesh) {
      ++loaded;
      EXPECT_EQ(msg, nullptr);
      host_mesh_free(mesh);
    } else {
      ASSERT_TRUE(messages.count(msg)) << msg;
    }
  }
  // Some mutants must still load, or the sweep would exercise only the refusals.
  EXPECT_GT(loaded, 0);
}

// ---- Drawing ----------------------------------------------------------

// Orthographic: screen = (x, y); z only feeds the depth and the near plane.
int Ortho(void *, float x, float y, float, float *sx, float *sy) {
  *sx = x;
  *sy = y;
  // Zero accepts the vertex: quads projected this way do reach the surface.
  return 0;
}

// Spreads the model around (3.5, 4.5), off the quad's diagonal, by the
// factor in user data.
int Huge(void *user, float x, float y, float, float *sx, float *sy) {
  // The factor is read through the pointer at each call, so the float must outlive the draw.
  const float k = *static_cast<float *>(user);
  *sx = (x - 3.5f) * k;
  *sy = (y - 4.5f) * k;
  return 0;
}

// p points at this object's own pixels and stats, and the destructor frees the mesh, so a Scene is
// used where it was made and neither copied nor moved.
struct Scene {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(16 * 16, 0);
  HostMeshDrawParams p;
  HostMeshDrawStats stats;
  HostMesh *mesh = nullptr;

  explicit Scene(const Blob &blob) {
    const char *msg = nullptr;
    mesh = host_mesh_load(blob.bytes.data(), blob.bytes.size(), &msg);
    EXPECT_NE(mesh, nullptr) << (msg ? msg : "");
    // The defaults come first; called later, this would undo the fields set below.
    host_mesh_draw_params_init(&p);
    p.mesh = mesh;
    p.project = Ortho;
    p.pixels = pixels.data();
    // The pitch counts bytes: 16 pixels of 4 bytes make 64.
    p.pitch = 16 * 4;
    p.width = p.height = 16;
    p.stats = &stats;
  }
  ~Scene() { host_mesh_free(mesh); }
  // Both coordinates must lie in 0 to 15.
  uint32_t At(int x, int y) const { return pixels[size_t(y) * 16 + x]; }
};

// One root limb drawing a quad (x0,y0)-(x1,y1) at depth z with the given
// material and optional 16 x 1 texture.
Blob QuadBlob(float x0, float y0, float x1, float y1, uint32_t flags, float z = 5, uint8_t wrap = 0,
              uint32_t rgba = 0xFF0000FFu, float s = 0) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t texels[16];
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | uint32_t(i * 10 + 5);
  host_mesh_builder_add_texture(b, 16, 1, wrap, wrap, 0, 0, texels);
  // The texture is attached whatever the flags are, but it shows only in the case that passes flag
  // 0x1.
  const uint32_t mat = host_mesh_builder_add_material(b, flags, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "quad");
  HostMeshVertex a = V(x0, y0, z, s, 0.5f, rgba), c = V(x1, y0, z, s, 0.5f, rgba), d = V(x1, y1, z, s, 0.5f, rgba),
                 e = V(x0, y1, z, s, 0.5f, rgba);
  // Both triangles share the edge from a to d, so a sample on that diagonal touches both.
  host_mesh_builder_add_triangle(b, mat, &a, &c, &d);
  host_mesh_builder_add_triangle(b, mat, &a, &d, &e);
  host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr);
  return Finish(b);
}

TEST(HostMeshDrawTest, OpaqueQuadCoversSampleCentresOnItsEdges) {
  // Edges at 2.5 and 6.5 pass through sample centres: both sides count.
  Scene s(QuadBlob(2.5f, 2.5f, 6.5f, 6.5f, 0x2));
  // Centres 2.5, 3.5, ... 6.5 make five each way, so 25. Pixels on the shared diagonal are counted
  // once.
  EXPECT_EQ(host_mesh_draw(&s.p), 25);
  EXPECT_EQ(s.stats.pixels_written, 25);
  EXPECT_EQ(s.stats.limbs_drawn, 1);
  EXPECT_EQ(s.stats.triangles_submitted, 2);
  EXPECT_EQ(s.stats.triangles_rasterised, 2);
  // The extents are inclusive pixel indices: 2 and 6, not 2 and 7.
  EXPECT_EQ(s.stats.min_x, 2);
  EXPECT_EQ(s.stats.max_y, 6);
  EXPECT_EQ(s.At(4, 4), 0xFFFF0000u);  // vertex colour red, opaque
  EXPECT_EQ(s.At(7, 4), 0u);
  // The surface pitch may not be shorter than a row.
  s.p.pitch = 16 * 4 - 1;
  EXPECT_EQ(host_mesh_draw(&s.p), 0);
}

TEST(HostMeshDrawTest, SupersamplingFactorIsClampedToOneThroughFour) {
  // The edges miss both pixel borders and centres, so a finer grid gives partly covered border
  // pixels.
  const Blob blob = QuadBlob(2.3f, 2.3f, 9.6f, 7.7f, 0);
  auto draw = [&](int factor) {
    Scene s(blob);
    s.p.supersample = factor;
    host_mesh_draw(&s.p);
    return s.pixels;
  };
  EXPECT_EQ(draw(0), draw(1));
  EXPECT_EQ(draw(9), draw(4));
  // Shows that the factor matters at all; otherwise the two equalities would prove nothing.
  EXPECT_NE(draw(4), draw(1));
}

TEST(HostMeshDrawTest, NearPlaneClipsToAQuadOrDropsTheTriangle) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t mat = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "one");
  // Only d lies in front of the near plane at z = 1. Cutting the edges from d to a and to c leaves
  // four corners, which are drawn as two triangles.
  HostMeshVertex a = V(1, 1, 5), c = V(12, 1, 5), d = V(1, 12, 0.5f);
  host_mesh_builder_add_triangle(b, mat, &a, &c, &d);
  host_mesh_builder_begin_display_list(b, "all");
  // All three corners are at 0.5, so nothing of this triangle is left.
  HostMeshVertex e = V(1, 1, 0.5f), f = V(12, 1, 0.5f), g = V(1, 12, 0.5f);
  host_mesh_builder_add_triangle(b, mat, &e, &f, &g);
  host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr);
  host_mesh_builder_add_limb(b, -1, 1, nullptr, nullptr);
  Scene s(Finish(b));
  EXPECT_GT(host_mesh_draw(&s.p), 0);
  EXPECT_EQ(s.stats.triangles_submitted, 2);
  EXPECT_EQ(s.stats.triangles_rasterised, 2);  // the clipped quad; the other triangle is gone
  EXPECT_EQ(s.At(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(s.At(2, 11), 0u);  // beyond the plane's crossing at y = 1 + 11 * 4 / 4.5
}

TEST(HostMeshDrawTest, TexelAddressingOfMinusOne) {
  struct Row {
    uint8_t wrap;
    uint32_t texel;
  };
  // s = -0.5 at all four corners makes every pixel read texel -1. Mode 0 wraps round to texel 15,
  // value 155; modes 1 and 2 both end at texel 0, value 5. White vertices leave the texel's colour
  // unchanged.
  for (const Row &r : {Row{0, 15}, Row{1, 0}, Row{2, 0}}) {
    Scene s(QuadBlob(2, 2, 6, 6, 0x1, 5, r.wrap, 0xFFFFFFFFu, -0.5f));
    ASSERT_GT(host_mesh_draw(&s.p), 0);
    EXPECT_EQ(s.At(3, 3), 0xFF000000u | (r.texel * 10 + 5)) << int(r.wrap);
  }
}

TEST(HostMeshDrawTest, AlphaTestAtHalfAndPunchThrough) {
  {
    Scene s(QuadBlob(2, 2, 6, 6, 0x100));
    // Over opaque black, a half-transparent white would come out grey, so the white expected below
    // proves that passing pixels are not blended.
    std::fill(s.pixels.begin(), s.pixels.end(), 0xFF000000u);
    s.p.tint[3] = 0.49f;
    EXPECT_EQ(host_mesh_draw(&s.p), 0);
    s.p.tint[3] = 0.5f;
    // The 4 x 4 centres from 2.5 to 5.5 give 16 pixels, and exactly half counts as passing.
    EXPECT_EQ(host_mesh_draw(&s.p), 16);
    EXPECT_EQ(s.At(3, 3), 0xFFFFFFFFu);  // drawn opaque
  }
  // Factor 4: a left edge at 2.5 covers half of pixel 2's samples, at 2.75
  // a quarter.
  struct Row {
    float left;
    int punch;
    uint32_t want;
  };
  // Pixel 2's sample columns lie at 2.125, 2.375, 2.625 and 2.875. An edge at 2.5 keeps two of
  // four, which punch-through turns into full white and plain drawing into grey 0x80. An edge at
  // 2.75 keeps one, below half, so punch-through writes nothing.
  for (const Row &r : {Row{2.5f, 1, 0xFFFFFFFFu}, Row{2.5f, 0, 0xFF808080u}, Row{2.75f, 1, 0u}}) {
    Scene s(QuadBlob(r.left, 2, 8, 8, 0));
    s.p.supersample = 4;
    s.p.punch_through = r.punch;
    host_mesh_draw(&s.p);
    EXPECT_EQ(s.At(2, 4), r.want) << r.left << " " << r.punch;
  }
}

TEST(HostMeshDrawTest, ShadingCombinersAndBlending) {
  struct Row {
    const char *what;
    uint32_t flags;
    uint32_t vertex_rgba;
    float light_z;
    uint32_t want;
  };
  const uint8_t red[4] = {255, 0, 0, 255}, green_half[4] = {0, 255, 0, 128};
  // The normals point along -z, so a light at -1 gives full brightness even over black vertices,
  // and one at +1 gives none. A white vertex picks red, the first colour, in the third row and
  // becomes green when multiplied by the second. The second colour's alpha of 128 puts white over
  // an empty surface at 0x80.
  const Row rows[] = {
      {"lit towards the light", 0x4 | 0x2, 0x000000FFu, -1, 0xFFFFFFFFu},
      {"lit away from the light", 0x4 | 0x2, 0xFFFFFFFFu, 1, 0xFF000000u},
      {"between the colours", 0x8000, 0xFFFFFFFFu, -1, 0xFFFF0000u},
      {"times colour B", 0x20, 0xFFFFFFFFu, -1, 0xFF00FF00u},
      {"blend by colour B alpha", 0x80 | 0x40, 0xFFFFFFFFu, -1, 0xFF808080u},
      {"vertex alpha 0 without blending", 0x2, 0xFFFFFF00u, -1, 0u},
  };
  for (const Row &r : rows) {
    HostMeshBuilder *b = host_mesh_builder_create();
    const uint32_t mat = host_mesh_builder_add_material(b, r.flags, -1, red, green_half);
    host_mesh_builder_begin_display_list(b, "q");
    HostMeshVertex v0 = V(2, 2, 5, 0, 0, r.vertex_rgba), v1 = V(6, 2, 5, 0, 0, r.vertex_rgba),
                   v2 = V(6, 6, 5, 0, 0, r.vertex_rgba), v3 = V(2, 6, 5, 0, 0, r.vertex_rgba);
    host_mesh_builder_add_triangle(b, mat, &v0, &v1, &v2);
    host_mesh_builder_add_triangle(b, mat, &v0, &v2, &v3);
    host_mesh_builder_add_limb(b, -1, 0, nullptr, nullptr);
    Scene s(Finish(b));
    // No ambient and full diffuse leave the light term alone, so the lit rows are pure white or
    // black.
    s.p.ambient = 0;
    s.p.diffuse = 1;
    s.p.light_dir[2] = r.light_z * 3;  // normalised by the draw
    host_mesh_draw(&s.p);
    EXPECT_EQ(s.At(4, 3), r.want) << r.what;  // off the shared diagonal
  }
}

// Returns 1 for both limbs and changes only limb 1's list, so the arm is left out through its list
// alone.
int HideArm(void *, int limb, int32_t *list, float *, float *) {
  if (limb == 1) *list = 2;  // equal to the display-list count: hidden
  return 1;
}

TEST(HostMeshDrawTest, PosesCallbacksAndOrigins) {
  Scene s(TwoLimbBlob());
  float o[3];
  s.p.pose_index = 1;  // equal to the pose count: the limbs' own rotations
  ASSERT_EQ(host_mesh_limb_origin(&s.p, 1, o), 1);
  // The root's (10, 0, 0) plus the child's (0, 5, 0); the child's own turn does not move its
  // origin.
  EXPECT_NEAR(o[0], 10, 1e-5);
  EXPECT_NEAR(o[1], 5, 1e-5);
  EXPECT_EQ(host_mesh_limb_origin(&s.p, 2, o), 0);
  float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, t[3] = {1, 2, 3}, m[12];
  host_mesh_matrix_compose(m, rot, 2, t);
  // The matrix is three rows of four: the rotation's -1 times the scale 2 lands at index 1, and
  // the z offset ends the last row at index 11.
  EXPECT_EQ(m[1], -2);
  EXPECT_EQ(m[11], 3);
  // Index 3 is the x offset in that same layout; it cancels the root limb's 10, so the body starts
  // at x = 0.
  s.p.root[3] = -10;  // move the body on screen
  s.p.limb_callback = HideArm;
  host_mesh_draw(&s.p);
  EXPECT_EQ(s.stats.limbs_drawn, 1);
  EXPECT_EQ(s.stats.triangles_submitted, 1);
}

TEST(HostMeshDrawTest, HugeProjectionIsClampedWithoutOverflow) {
  Scene s(QuadBlob(2, 2, 6, 6, 0));
  float scale = 1e30f;  // triangle areas overflow: nothing is rasterised
  s.p.project = Huge;
  s.p.project_user = &scale;
  EXPECT_EQ(host_mesh_draw(&s.p), 0);
  EXPECT_EQ(s.stats.triangles_rasterised, 0);
  // The quad is now about 4e15 wide, so products are near 1.6e31 and fit a float; at 1e30 they
  // would be near 1.6e61, far above its limit.
  scale = 1e15f;  // finite areas: the quad covers the clip rectangle
  s.p.supersample = 4;
  s.p.clip_x = 3, s.p.clip_y = 3, s.p.clip_w = 5, s.p.clip_h = 5;
  EXPECT_EQ(host_mesh_draw(&s.p), 25);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The far side is exclusive: 3 + 5 = 8, so pixels 3 to 7 are filled each way, which gives
      // the 25 above.
      const bool inside = x >= 3 && y >= 3 && x < 8 && y < 8;
      EXPECT_EQ(s.At(x, y), inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
    }
}

}  // namespace
