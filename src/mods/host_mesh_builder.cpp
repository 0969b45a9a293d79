// The mesh builder: collects textures, materials, display lists of
// triangles, limbs and poses in memory and writes them as one "N64MESHB"
// blob in the loader's section order.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "mods/host_mesh.h"

namespace {

// The add functions return this in place of an index. A real index never equals it, since a pool's
// capacity stops at 2^31 entries.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// A growable array of plain records: doubles from 16, never throws.
template <typename T>
struct Pool {
  // Records are moved with realloc and memcpy, so T must be trivially copyable. There is no
  // destructor: the block lives until Release is called.
  T *data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;

  // Takes a 64-bit need so that a count plus an addition cannot wrap before the test. With
  // capacity 16 and a need of 40 the size goes 16, 32, 64. On failure the old block, count and
  // capacity stay as they were.
  bool Reserve(uint64_t need) {
    if (need <= capacity) return true;
    uint64_t cap = capacity ? capacity : 16;
    while (cap < need) cap *= 2;
    // Capacities are 16 times a power of two, so the largest one accepted is 2^31.
    if (cap > 0xFFFFFFFFu) return false;
    T *grown = static_cast<T *>(std::realloc(data, size_t(cap) * sizeof(T)));
    if (!grown) return false;
    data = grown;
    capacity = uint32_t(cap);
    return true;
  }
  // Adds all n records or none, as count moves only after the copy. The items must not point into
  // this pool, because Reserve may move the block.
  bool Append(const T *items, uint32_t n) {
    if (!Reserve(uint64_t(count) + n)) return false;
    std::memcpy(data + count, items, size_t(n) * sizeof(T));
    count += n;
    return true;
  }
  void Release() { std::free(data); }
};

// The texels themselves sit in the builder's shared texel pool; first is the index of the
// texture's first one, counted in texels and not in bytes.
struct TextureRec {
  uint16_t width, height;
  uint8_t wrap_s, wrap_t, mask_s, mask_t;
  uint32_t first;
};
// These 16 bytes hold no padding, which lets the material lookup compare whole records with
// memcmp.
struct MaterialRec {
  uint32_t flags;
  int32_t texture;
  uint8_t a[4], b[4];
};
// A run of count triangles starting at index first. The count grows while the list is the current
// one.
struct ListRec {
  char name[32];
  uint32_t first, count;
};
struct LimbRec {
  int32_t parent, display_list;
  float t[3], r[3];
};
// The offset counts floats in the shared rotation pool. The triple count is used for checking in
// FinishChecks and is not written to the blob.
struct PoseRec {
  char name[32];
  float origin[3];
  uint32_t rotation_offset;
  uint32_t rotation_count;  // triples
};

// The output buffer: starts at 4096 bytes and doubles.
struct Writer {
  uint8_t *data = nullptr;
  size_t size = 0, capacity = 0;
  // Once set, further writes are ignored, so callers can emit a whole blob and test this a single
  // time at the end.
  bool failed = false;

  // Grows by doubling until the new bytes fit: 4000 bytes held plus 200 more turns a 4096-byte
  // buffer into 8192. If realloc fails, data still points to the old block, which the caller must
  // free.
  void Bytes(const void *p, size_t n) {
    if (failed) return;
    if (size + n > capacity) {
      size_t cap = capacity ? capacity : 4096;
      while (cap < size + n) cap *= 2;
      auto *grown = static_cast<uint8_t *>(std::realloc(data, cap));
      if (!grown) {
        failed = true;
        return;
      }
      data = grown;
      capacity = cap;
    }
    std::memcpy(data + size, p, n);
    size += n;
  }
  void U8(uint8_t v) { Bytes(&v, 1); }
  // Multi-byte values are split by shifts, so the blob is little-endian on every host: 0x1234
  // becomes the bytes 34 12.
  void U16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Bytes(b, 4);
  }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
};

}  // namespace

// Textures and poses refer by offset into the shared texels and rotations pools, which only grow,
// so offsets handed out earlier stay valid.
struct HostMeshBuilder {
  Pool<TextureRec> textures;
  Pool<MaterialRec> materials;
  Pool<HostMeshTriangle> triangles;
  Pool<ListRec> lists;
  Pool<LimbRec> limbs;
  Pool<PoseRec> poses;
  Pool<uint32_t> texels;
  Pool<float> rotations;
  // Index of the list that receives new triangles; -1 until the first list is begun, and triangles
  // are refused until then.
  int32_t current_list = -1;
  float model_scale = 1.0f;
  // Stays set after any failed allocation, so finish refuses to write a mesh with a missing
  // record.
  bool out_of_memory = false;
};

namespace {

bool NameTaken(const char *existing, const char *name) { return std::strncmp(existing, name, 32) == 0; }

// Clears all 32 bytes first because the whole field goes into the blob and must not carry stray
// memory. Copying at most 31 characters leaves the last byte as the terminator.
void CopyName(char (&dst)[32], const char *name) {
  std::memset(dst, 0, sizeof dst);
  std::strncpy(dst, name, 31);
}

// Byte offsets from the start of the blob, kept in 64 bits so that finish can detect a total too
// large for the 32-bit header fields.
struct Layout {
  uint64_t textures, materials, triangles, lists, limbs, poses, texels, rotations, total;
};

// Each section starts where the previous one ends, so the record sizes here must equal what
// WriteRecords emits. With one texture, one material and two triangles, materials start at 96,
// triangles at 112 and lists at 288.
Layout ComputeLayout(const HostMeshBuilder &b) {
  Layout l;
  // Header size: 8 for the tag, 4 for the version, 24 for six counts, 4 for the scale, 24 for six
  // offsets and 20 for the five trailing words.
  l.textures = 84;
  l.materials = l.textures + 12ull * b.textures.count;
  l.triangles = l.materials + 16ull * b.materials.count;
  // A triangle takes 4 bytes for the material and 3 x 28 for its vertices.
  l.lists = l.triangles + 88ull * b.triangles.count;
  l.limbs = l.lists + 40ull * b.lists.count;
  l.poses = l.limbs + 32ull * b.limbs.count;
  l.texels = l.poses + 48ull * b.poses.count;
  l.rotations = l.texels + 4ull * b.texels.count;
  l.total = l.rotations + 4ull * b.rotations.count;
  return l;
}

// The narrowing casts lose nothing, because finish has already refused any total above 32 bits.
// The texel and rotation sizes are given in bytes, not in elements.
void WriteHeader(Writer &w, const HostMeshBuilder &b, const Layout &l) {
  w.Bytes("N64MESHB", 8);
  w.U32(1);
  for (uint32_t c : {b.textures.count, b.materials.count, b.triangles.count, b.lists.count, b.limbs.count, b.poses.count})
    w.U32(c);
  w.F32(b.model_scale);
  for (uint64_t off : {l.textures, l.materials, l.triangles, l.lists, l.limbs, l.poses}) w.U32(uint32_t(off));
  w.U32(uint32_t(l.texels));
  w.U32(4 * b.texels.count);
  w.U32(uint32_t(l.rotations));
  w.U32(4 * b.rotations.count);
  w.U32(uint32_t(l.total));
}

// Writes field by field in the order of ComputeLayout. A change to a record or to the section
// order has to be made in both functions.
void WriteRecords(Writer &w, const HostMeshBuilder &b) {
  for (uint32_t i = 0; i < b.textures.count; ++i) {
    const TextureRec &t = b.textures.data[i];
    w.U16(t.width);
    w.U16(t.height);
    for (uint8_t m : {t.wrap_s, t.wrap_t, t.mask_s, t.mask_t}) w.U8(m);
    w.U32(t.first);
  }
  for (uint32_t i = 0; i < b.materials.count; ++i) {
    const MaterialRec &m = b.materials.data[i];
    w.U32(m.flags);
    w.U32(uint32_t(m.texture));
    w.Bytes(m.a, 4);
    w.Bytes(m.b, 4);
  }
  for (uint32_t i = 0; i < b.triangles.count; ++i) {
    const HostMeshTriangle &t = b.triangles.data[i];
    w.U32(t.material);
    for (const HostMeshVertex &v : t.v) {
      for (float f : {v.pos[0], v.pos[1], v.pos[2], v.st[0], v.st[1]}) w.F32(f);
      w.Bytes(v.normal, 3);
      // In the blob the filler byte sits between normal and colour, whereas HostMeshVertex keeps
      // it at the end, so a vertex cannot be copied as one block.
      w.U8(0);
      w.Bytes(v.color, 4);
    }
  }
  for (uint32_t i = 0; i < b.lists.count; ++i) {
    w.Bytes(b.lists.data[i].name, 32);
    w.U32(b.lists.data[i].first);
    w.U32(b.lists.data[i].count);
  }
  for (uint32_t i = 0; i < b.limbs.count; ++i) {
    const LimbRec &l = b.limbs.data[i];
    w.U32(uint32_t(l.parent));
    w.U32(uint32_t(l.display_list));
    for (float f : {l.t[0], l.t[1], l.t[2], l.r[0], l.r[1], l.r[2]}) w.F32(f);
  }
  for (uint32_t i = 0; i < b.poses.count; ++i) {
    const PoseRec &p = b.poses.data[i];
    w.Bytes(p.name, 32);
    for (float f : p.origin) w.F32(f);
    w.U32(p.rotation_offset);
  }
  for (uint32_t i = 0; i < b.texels.count; ++i) w.U32(b.texels.data[i]);
  for (uint32_t i = 0; i < b.rotations.count; ++i) w.F32(b.rotations.data[i]);
}

// Returns the reason for refusing, or null when the mesh can be written. Running out of memory is
// tested first, since the counts are then incomplete.
const char *FinishChecks(const HostMeshBuilder &b) {
  if (b.out_of_memory) return "builder: out of memory during construction";
  if (b.triangles.count == 0 || b.lists.count == 0 || b.limbs.count == 0 || b.materials.count == 0)
    return "builder: empty mesh";
  // Parents are checked here because add_limb accepts any value, which allows a child to be added
  // before its parent. With three limbs, limb 1 may have parent -1, 0 or 2.
  for (uint32_t i = 0; i < b.limbs.count; ++i) {
    const int32_t p = b.limbs.data[i].parent;
    if (p < -1 || (p >= 0 && uint32_t(p) >= b.limbs.count) || p == int32_t(i)) return "builder: limb parent out of range";
  }
  // A pose needs one triple per limb. The test waits until now because limbs may be added after
  // the pose.
  for (uint32_t i = 0; i < b.poses.count; ++i)
    if (b.poses.data[i].rotation_count != b.limbs.count) return "builder: pose limb count mismatch";
  return nullptr;
}

}  // namespace

extern "C" HostMeshBuilder *host_mesh_builder_create(void) {
  // Plain allocation with placement new reports failure as null instead of throwing, while the
  // constructor still sets the defaults that are not zero.
  void *mem = std::calloc(1, sizeof(HostMeshBuilder));
  return mem ? new (mem) HostMeshBuilder() : nullptr;
}

// Pools do not free themselves, so each one is released by hand before the destructor runs; a new
// pool must be added here too.
extern "C" void host_mesh_builder_destroy(HostMeshBuilder *b) {
  if (!b) return;
  b->textures.Release();
  b->materials.Release();
  b->triangles.Release();
  b->lists.Release();
  b->limbs.Release();
  b->poses.Release();
  b->texels.Release();
  b->rotations.Release();
  b->~HostMeshBuilder();
  std::free(b);
}

extern "C" uint32_t host_mesh_builder_add_texture(HostMeshBuilder *b, int width, int height, uint8_t wrap_s,
                                                  uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t,
                                                  const uint32_t *texels) {
  if (!b || width < 1 || width > 1024 || height < 1 || height > 1024 || !texels) return kFail;
  // Both sides are at most 1024, so the product is at most 1048576 and fits an int.
  const uint32_t n = uint32_t(width * height);
  // An identical texture returns the earlier index, so the result is not always a new one. The
  // sizes are compared before memcmp, which ensures that the stored texture also has n texels to
  // read.
  for (uint32_t i = 0; i < b->textures.count; ++i) {
    const TextureRec &t = b->textures.data[i];
    if (t.width == width && t.height == height && t.wrap_s == wrap_s && t.wrap_t == wrap_t && t.mask_s == mask_s &&
        t.mask_t == mask_t && std::memcmp(b->texels.data + t.first, texels, n * sizeof(uint32_t)) == 0)
      return i;
  }
  const TextureRec rec{uint16_t(width), uint16_t(height), wrap_s, wrap_t, mask_s, mask_t, b->texels.count};
  // The record slot is reserved before the texels are stored, so the Append below cannot fail and
  // leave texels without a record.
  if (!b->textures.Reserve(uint64_t(b->textures.count) + 1) || !b->texels.Append(texels, n)) {
    b->out_of_memory = true;
    return kFail;
  }
  b->textures.Append(&rec, 1);
  return b->textures.count - 1;
}

extern "C" uint32_t host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int32_t texture,
                                                   const uint8_t *color_a, const uint8_t *color_b) {
  if (!b) return kFail;
  if (flags & 1) {
    if (texture < 0 || uint32_t(texture) >= b->textures.count) return kFail;
  } else {
    // An untextured material drops its texture index, so two that differ only in that unused value
    // are stored once.
    texture = -1;
  }
  MaterialRec rec{flags, texture, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
  if (color_a) std::memcpy(rec.a, color_a, 4);
  if (color_b) std::memcpy(rec.b, color_b, 4);
  for (uint32_t i = 0; i < b->materials.count; ++i)
    if (std::memcmp(&b->materials.data[i], &rec, sizeof rec) == 0) return i;
  if (!b->materials.Append(&rec, 1)) {
    b->out_of_memory = true;
    return kFail;
  }
  return b->materials.count - 1;
}

extern "C" uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  if (!b || !name || !name[0]) return kFail;
  for (uint32_t i = 0; i < b->lists.count; ++i)
    if (NameTaken(b->lists.data[i].name, name)) return kFail;
  ListRec rec;
  CopyName(rec.name, name);
  // The list begins at the next triangle to be added. If two triangles exist already, first is 2.
  rec.first = b->triangles.count;
  rec.count = 0;
  if (!b->lists.Append(&rec, 1)) {
    b->out_of_memory = true;
    return kFail;
  }
  b->current_list = int32_t(b->lists.count - 1);
  return b->lists.count - 1;
}

extern "C" int host_mesh_builder_add_triangle(HostMeshBuilder *b, uint32_t material, const HostMeshVertex *v0,
                                              const HostMeshVertex *v1, const HostMeshVertex *v2) {
  if (!b || b->current_list < 0 || material >= b->materials.count || !v0 || !v1 || !v2) return 0;
  HostMeshTriangle t;
  t.material = material;
  t.v[0] = *v0;
  t.v[1] = *v1;
  t.v[2] = *v2;
  if (!b->triangles.Append(&t, 1)) {
    b->out_of_memory = true;
    return 0;
  }
  // Only the newest list can grow, which keeps the triangles of each list in one unbroken run.
  b->lists.data[b->current_list].count++;
  return 1;
}

// The display list must already exist, whereas the parent is not checked until finish.
extern "C" uint32_t host_mesh_builder_add_limb(HostMeshBuilder *b, int32_t parent, int32_t display_list,
                                               const float *translation, const float *rotation) {
  if (!b || display_list < -1 || (display_list >= 0 && uint32_t(display_list) >= b->lists.count)) return kFail;
  LimbRec rec{parent, display_list, {0, 0, 0}, {0, 0, 0}};
  if (translation) std::memcpy(rec.t, translation, sizeof rec.t);
  if (rotation) std::memcpy(rec.r, rotation, sizeof rec.r);
  if (!b->limbs.Append(&rec, 1)) {
    b->out_of_memory = true;
    return kFail;
  }
  return b->limbs.count - 1;
}

// The count is in triples, so count x 3 floats are read from rotations.
extern "C" uint32_t host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float *origin,
                                               const float *rotations, uint32_t count) {
  if (!b || !name || !origin || !rotations || count == 0) return kFail;
  for (uint32_t i = 0; i < b->poses.count; ++i)
    if (NameTaken(b->poses.data[i].name, name)) return kFail;
  PoseRec rec;
  CopyName(rec.name, name);
  std::memcpy(rec.origin, origin, sizeof rec.origin);
  rec.rotation_offset = b->rotations.count;
  rec.rotation_count = count;
  // The first test keeps count * 3 within 32 bits. Reserving the pose slot before storing
  // rotations means the later Append cannot fail.
  if (uint64_t(count) * 3 > 0xFFFFFFFFu || !b->poses.Reserve(uint64_t(b->poses.count) + 1) ||
      !b->rotations.Append(rotations, count * 3)) {
    b->out_of_memory = true;
    return kFail;
  }
  b->poses.Append(&rec, 1);
  return b->poses.count - 1;
}

extern "C" void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Zero, negative and NaN scales fail this comparison and leave the previous scale in place.
  if (b && scale > 0.0f) b->model_scale = scale;
}

extern "C" uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *b) { return b ? b->textures.count : 0; }
extern "C" uint32_t host_mesh_builder_material_count(const HostMeshBuilder *b) { return b ? b->materials.count : 0; }
extern "C" uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *b) { return b ? b->triangles.count : 0; }
extern "C" uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *b) { return b ? b->lists.count : 0; }
extern "C" uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *b) { return b ? b->limbs.count : 0; }

// Writes the outputs only on success and does not change the builder, so it can be called again
// after more additions. The message is a string literal that must not be freed, or null on
// success.
extern "C" int host_mesh_builder_finish(HostMeshBuilder *b, uint8_t **out_bytes, size_t *out_size,
                                        const char **out_message) {
  auto fail = [&](const char *msg) {
    if (out_message) *out_message = msg;
    return 0;
  };
  if (!b || !out_bytes || !out_size) return fail("builder: bad arguments");
  if (const char *err = FinishChecks(*b)) return fail(err);
  const Layout layout = ComputeLayout(*b);
  if (layout.total > 0xFFFFFFFFu) return fail("builder: size");
  // The writer has no destructor, so each failure path below frees its buffer; on success
  // ownership passes to the caller.
  Writer w;
  WriteHeader(w, *b, layout);
  WriteRecords(w, *b);
  if (w.failed) {
    std::free(w.data);
    return fail("builder: out of memory");
  }
  // Compares the bytes written with the computed layout, which catches a record format changed in
  // only one of the two places.
  if (w.size != layout.total) {
    std::free(w.data);
    return fail("builder: size");
  }
  *out_bytes = w.data;
  *out_size = w.size;
  if (out_message) *out_message = nullptr;
  return 1;
}
