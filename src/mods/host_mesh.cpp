// The "N64MESHB" loader: validates a blob completely, copies it into the
// in-memory records of a HostMesh, orders the limbs and measures the
// bind-pose bounds. Also the name and bounds lookups on a loaded mesh.
#include "mods/host_mesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The last header field, total_size, starts at byte 80 and takes 4 bytes.
constexpr size_t kHeaderSize = 84;
constexpr size_t kMaxBlob = 64u << 20;
// Together with 64-bit sums, this bound keeps the size arithmetic and the int results of the name
// lookups from overflowing.
constexpr uint32_t kMaxCount = 1u << 20;
// Sizes in the blob, not of the in-memory structs. A triangle is a 4-byte material index and three
// 28-byte vertices, 4 + 84 = 88; a pose is a 32-byte name, three floats and an offset, 48.
constexpr uint64_t kTextureRecord = 12, kMaterialRecord = 16, kTriangleRecord = 88, kDisplayListRecord = 40,
                   kLimbRecord = 32, kPoseRecord = 48;

// Builds the value from single bytes, so neither the host's byte order nor the alignment of p
// matters: 0x34 0x12 reads as 0x1234.
uint16_t Rd16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift; a plain int shifted by 24 could reach the sign bit.
uint32_t Rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float RdF(const uint8_t *p) {
  const uint32_t bits = Rd32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

bool Finite3(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The counts and offsets arrays share one order, which SectionsFit and ReadBody's readers rely on
// by index.
struct Header {
  uint32_t version;
  uint32_t counts[6];  // textures, materials, triangles, display lists, limbs, poses
  float scale;
  uint32_t offsets[6];
  uint32_t texel_offset, texel_size, rotation_offset, rotation_size, total_size;
};

// Only decodes. It reads up to byte 83, so the caller must have checked the length against
// kHeaderSize; the values are judged later by ReadHeaderChecks.
Header ReadHeader(const uint8_t *b) {
  Header h;
  h.version = Rd32(b + 8);
  for (int i = 0; i < 6; ++i) h.counts[i] = Rd32(b + 12 + 4 * i);
  h.scale = RdF(b + 36);
  for (int i = 0; i < 6; ++i) h.offsets[i] = Rd32(b + 40 + 4 * i);
  h.texel_offset = Rd32(b + 64);
  h.texel_size = Rd32(b + 68);
  h.rotation_offset = Rd32(b + 72);
  h.rotation_size = Rd32(b + 76);
  h.total_size = Rd32(b + 80);
  return h;
}

// Computed in 64 bits, since an offset near 4 GiB plus a small section would wrap in 32 and seem
// to fit. Offset 84 with 2 records of 88 bytes needs a length of at least 260.
bool RecordsFit(uint32_t offset, uint32_t count, uint64_t record, size_t length) {
  return offset % 4 == 0 && uint64_t(offset) + uint64_t(count) * record <= length;
}
bool BytesFit(uint32_t offset, uint32_t size, size_t length) {
  return offset % 4 == 0 && size % 4 == 0 && uint64_t(offset) + size <= length;
}

bool SectionsFit(const Header &h, size_t n) {
  // Must stay in the order of Header's counts and offsets.
  static const uint64_t kRecord[6] = {kTextureRecord, kMaterialRecord, kTriangleRecord,
                                      kDisplayListRecord, kLimbRecord, kPoseRecord};
  for (int i = 0; i < 6; ++i)
    if (!RecordsFit(h.offsets[i], h.counts[i], kRecord[i], n)) return false;
  return BytesFit(h.texel_offset, h.texel_size, n) && BytesFit(h.rotation_offset, h.rotation_size, n);
}

// A count of 0 succeeds with a null pointer, so null alone doesn't mean failure. calloc leaves the
// records zeroed.
template <typename T>
bool AllocArray(T *&out, uint32_t count) {
  out = nullptr;
  if (count == 0) return true;
  out = static_cast<T *>(std::calloc(count, sizeof(T)));
  return out != nullptr;
}

// Stops at the first failure. The arrays not reached are still null from the mesh's own calloc, so
// host_mesh_free can clean up a half-built mesh.
bool AllocRecords(HostMesh &m, uint32_t texel_count, uint32_t rotation_count) {
  return AllocArray(m.textures, m.texture_count) && AllocArray(m.materials, m.material_count) &&
         AllocArray(m.triangles, m.triangle_count) && AllocArray(m.display_lists, m.display_list_count) &&
         AllocArray(m.limbs, m.limb_count) && AllocArray(m.poses, m.pose_count) &&
         AllocArray(m.limb_order, m.limb_count) && AllocArray(m.texel_storage, texel_count) &&
         AllocArray(m.rotation_storage, rotation_count);
}

const char *ReadTextures(HostMesh &m, const Header &h, uint32_t texel_count) {
  const uint8_t *p = m.blob + h.offsets[0];
  for (uint32_t i = 0; i < m.texture_count; ++i, p += kTextureRecord) {
    HostMeshTexture &t = m.textures[i];
    t.width = Rd16(p);
    t.height = Rd16(p + 2);
    t.wrap_s = p[4];
    t.wrap_t = p[5];
    t.mask_s = p[6];
    t.mask_t = p[7];
    // An index in texels, not bytes. A 32 x 32 texture starting at 100 needs at least 1124 texels
    // in the shared store.
    const uint32_t first = Rd32(p + 8);
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s > 2 || t.wrap_t > 2 ||
        t.mask_s > 10 || t.mask_t > 10 || uint64_t(first) + uint64_t(t.width) * t.height > texel_count)
      return "host_mesh: invalid texture record";
    // Points into the shared store; a texture doesn't own its texels, and several may use the same
    // ones.
    t.texels = m.texel_storage + first;
  }
  return nullptr;
}

const char *ReadMaterials(HostMesh &m, const Header &h) {
  const uint8_t *p = m.blob + h.offsets[1];
  for (uint32_t i = 0; i < m.material_count; ++i, p += kMaterialRecord) {
    HostMeshMaterial &mat = m.materials[i];
    mat.flags = Rd32(p);
    mat.texture = int32_t(Rd32(p + 4));
    std::memcpy(mat.color_a, p + 8, 4);
    std::memcpy(mat.color_b, p + 12, 4);
    // -1 means no texture and is accepted unless bit 0 of the flags is set, which requires one.
    if (mat.texture < -1 || (mat.texture >= 0 && uint32_t(mat.texture) >= m.texture_count) ||
        ((mat.flags & 1) && mat.texture == -1))
      return "host_mesh: invalid material texture";
  }
  return nullptr;
}

const char *ReadTriangles(HostMesh &m, const Header &h) {
  const uint8_t *p = m.blob + h.offsets[2];
  for (uint32_t i = 0; i < m.triangle_count; ++i, p += kTriangleRecord) {
    HostMeshTriangle &t = m.triangles[i];
    t.material = Rd32(p);
    if (t.material >= m.material_count) return "host_mesh: triangle material out of range";
    for (int k = 0; k < 3; ++k) {
      // A vertex holds five floats (position, then st) in bytes 0 to 19, the normal in 20 to 22
      // and the colour in 24 to 27. Byte 23 is not read.
      const uint8_t *v = p + 4 + 28 * k;
      HostMeshVertex &out = t.v[k];
      float f[5];
      for (int j = 0; j < 5; ++j) {
        f[j] = RdF(v + 4 * j);
        // The finite test is needed beside the limit, because a NaN compares false with 1000000
        // and would pass.
        if (!std::isfinite(f[j]) || std::fabs(f[j]) > 1000000.0f) return "host_mesh: non-finite vertex";
      }
      std::memcpy(out.pos, f, sizeof out.pos);
      std::memcpy(out.st, f + 3, sizeof out.st);
      std::memcpy(out.normal, v + 20, 3);
      std::memcpy(out.color, v + 24, 4);
      out.pad = 0;
    }
  }
  return nullptr;
}

const char *ReadDisplayLists(HostMesh &m, const Header &h) {
  const uint8_t *p = m.blob + h.offsets[3];
  for (uint32_t i = 0; i < m.display_list_count; ++i, p += kDisplayListRecord) {
    HostMeshDisplayList &d = m.display_lists[i];
    std::memcpy(d.name, p, 32);
    // Guarantees a terminated string even if the blob fills all 32 bytes; such a name loses its
    // last character.
    d.name[31] = '\0';
    d.first = Rd32(p + 32);
    d.count = Rd32(p + 36);
    // Summed in 64 bits. Once this holds, first + count is at most kMaxCount, so the 32-bit loops
    // over the range elsewhere can't wrap.
    if (uint64_t(d.first) + d.count > m.triangle_count) return "host_mesh: display list range out of bounds";
  }
  return nullptr;
}

const char *ReadLimbs(HostMesh &m, const Header &h) {
  const uint8_t *p = m.blob + h.offsets[4];
  for (uint32_t i = 0; i < m.limb_count; ++i, p += kLimbRecord) {
    HostMeshLimb &l = m.limbs[i];
    l.parent = int32_t(Rd32(p));
    l.display_list = int32_t(Rd32(p + 4));
    for (int j = 0; j < 3; ++j) {
      l.translation[j] = RdF(p + 8 + 4 * j);
      l.rotation[j] = RdF(p + 20 + 4 * j);
    }
    // A parent may have a higher index than its child. Only a limb that is its own parent is
    // caught here; longer loops are left to OrderLimbs.
    const bool parent_ok = l.parent == -1 || (l.parent >= 0 && uint32_t(l.parent) < m.limb_count && uint32_t(l.parent) != i);
    const bool list_ok = l.display_list >= -1 && (l.display_list < 0 || uint32_t(l.display_list) < m.display_list_count);
    if (!parent_ok || !list_ok || !Finite3(l.translation) || !Finite3(l.rotation))
      return "host_mesh: invalid limb record";
  }
  return nullptr;
}

// Passes in index order; a limb is placed once its parent is (also when the
// parent was placed earlier in the same pass).
const char *OrderLimbs(HostMesh &m) {
  bool has_root = false;
  for (uint32_t i = 0; i < m.limb_count; ++i) has_root |= m.limbs[i].parent == -1;
  bool *placed = static_cast<bool *>(std::calloc(m.limb_count, sizeof(bool)));
  if (!placed) return "host_mesh: out of memory";
  uint32_t done = 0;
  for (;;) {
    uint32_t added = 0;
    for (uint32_t i = 0; i < m.limb_count; ++i) {
      if (placed[i]) continue;
      const int32_t parent = m.limbs[i].parent;
      if (parent == -1 || placed[parent]) {
        placed[i] = true;
        m.limb_order[done++] = i;
        ++added;
      }
    }
    // A pass that places nothing means the remaining limbs wait on each other; without this test a
    // cycle would loop forever.
    if (added == 0 || done == m.limb_count) break;
  }
  std::free(placed);
  // Every limb count here is nonzero, so a forest without a root always
  // leaves limbs unplaced and reads as a cycle first.
  if (done < m.limb_count) return "host_mesh: limb parent cycle";
  if (!has_root) return "host_mesh: no root limb";
  return nullptr;
}

const char *ReadPoses(HostMesh &m, const Header &h, uint32_t rotation_count) {
  const uint8_t *p = m.blob + h.offsets[5];
  for (uint32_t i = 0; i < m.pose_count; ++i, p += kPoseRecord) {
    HostMeshPose &pose = m.poses[i];
    std::memcpy(pose.name, p, 32);
    pose.name[31] = '\0';
    for (int j = 0; j < 3; ++j) pose.origin[j] = RdF(p + 32 + 4 * j);
    // Counted in floats, not bytes, and in whole triples. With 20 limbs an offset of 60 needs 120
    // floats in the store.
    pose.rotation_offset = Rd32(p + 44);
    if (!Finite3(pose.origin) || pose.rotation_offset % 3 != 0 ||
        uint64_t(pose.rotation_offset) + 3ull * m.limb_count > rotation_count)
      return "host_mesh: invalid pose record";
    // Borrowed from the shared store, like a texture's texels. The loop below checks just the
    // triples this pose uses.
    pose.rotations = m.rotation_storage + pose.rotation_offset;
    for (uint32_t l = 0; l < m.limb_count; ++l)
      if (!Finite3(pose.rotations + 3 * l)) return "host_mesh: non-finite pose rotation";
  }
  return nullptr;
}

// Applies a 3 x 4 row-major matrix with the translation in the fourth column (elements 3, 7 and
// 11). out must not overlap p, which is still read while out is written.
void TransformPoint(const float *m, const float *p, float *out) {
  for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// Places the limbs with the default draw parameters and takes the extremes of the transformed
// vertices. It needs checked display lists and a finished limb_order, so it runs after the
// readers.
void MeasureBindBounds(HostMesh &m) {
  for (int j = 0; j < 3; ++j) m.bounds_min[j] = m.bounds_max[j] = 0.0f;
  auto *placed = static_cast<HostMeshPlacedLimb *>(std::malloc(sizeof(HostMeshPlacedLimb) * m.limb_count));
  // Running out of memory here doesn't fail the load; the bounds stay zero.
  if (!placed) return;
  HostMeshDrawParams params;
  host_mesh_draw_params_init(&params);
  params.mesh = &m;
  host_mesh_place_limbs(params, placed);
  bool any = false;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (uint32_t l = 0; l < m.limb_count; ++l) {
    // A limb without a display list carries no triangles of its own.
    if (placed[l].display_list < 0) continue;
    const HostMeshDisplayList &d = m.display_lists[placed[l].display_list];
    for (uint32_t t = d.first; t < d.first + d.count; ++t) {
      for (const HostMeshVertex &v : m.triangles[t].v) {
        float w[3];
        TransformPoint(placed[l].world, v.pos, w);
        for (int j = 0; j < 3; ++j) {
          // The first vertex sets both extremes. Starting from the zeros would pull the origin
          // into the box of a mesh that lies away from it.
          lo[j] = any ? std::fmin(lo[j], w[j]) : w[j];
          hi[j] = any ? std::fmax(hi[j], w[j]) : w[j];
        }
        any = true;
      }
    }
  }
  std::free(placed);
  if (!any) return;
  for (int j = 0; j < 3; ++j) {
    m.bounds_min[j] = lo[j];
    m.bounds_max[j] = hi[j];
  }
}

// Steps after the header checks; the caller frees the mesh on failure.
const char *ReadBody(HostMesh &m, const Header &h) {
  const uint32_t texel_count = h.texel_size / 4;
  // Rounds down to whole triples: 40 bytes are 10 floats, of which 9 are kept.
  const uint32_t rotation_count = h.rotation_size / 4 / 3 * 3;
  if (!AllocRecords(m, texel_count, rotation_count)) return "host_mesh: out of memory";
  // Decoded one value at a time, so the stores hold native numbers whatever the host's byte order.
  for (uint32_t i = 0; i < texel_count; ++i) m.texel_storage[i] = Rd32(m.blob + h.texel_offset + 4 * i);
  for (uint32_t i = 0; i < rotation_count; ++i) m.rotation_storage[i] = RdF(m.blob + h.rotation_offset + 4 * i);
  const char *err = nullptr;
  // Stops at the first error. ReadLimbs has to come before OrderLimbs, which trusts the parent
  // indexes.
  if ((err = ReadTextures(m, h, texel_count)) || (err = ReadMaterials(m, h)) || (err = ReadTriangles(m, h)) ||
      (err = ReadDisplayLists(m, h)) || (err = ReadLimbs(m, h)) || (err = OrderLimbs(m)) ||
      (err = ReadPoses(m, h, rotation_count)))
    return err;
  MeasureBindBounds(m);
  return nullptr;
}

const char *ReadHeaderChecks(const Header &h, size_t length, const uint8_t *blob) {
  if (std::memcmp(blob, "N64MESHB", 8) != 0) return "host_mesh: bad magic";
  if (h.version != 1) return "host_mesh: unsupported version";
  for (uint32_t c : h.counts)
    if (c > kMaxCount) return "host_mesh: count out of range";
  // Must match exactly, so a truncated blob and one with extra bytes are both refused.
  if (h.total_size != length) return "host_mesh: total_size mismatch";
  if (!std::isfinite(h.scale) || !(h.scale > 0.0f)) return "host_mesh: bad model_scale";
  if (!SectionsFit(h, length)) return "host_mesh: section out of bounds";
  // Textures and poses may be absent; materials, triangles, display lists and limbs may not.
  // OrderLimbs relies on there being at least one limb.
  if (h.counts[1] == 0 || h.counts[2] == 0 || h.counts[3] == 0 || h.counts[4] == 0) return "host_mesh: empty mesh";
  return nullptr;
}

// Linear search; the first of several equal names wins. Stored names end by byte 31, so a query of
// 32 or more characters finds nothing.
template <typename Named>
int FindName(const Named *records, uint32_t count, const char *name) {
  for (uint32_t i = 0; i < count; ++i)
    if (std::strncmp(records[i].name, name, 32) == 0) return int(i);
  return -1;
}

}  // namespace

// Returns a mesh the caller must release with host_mesh_free, or null. The input is copied, so the
// caller may free it afterwards. The message is a string literal that needs no freeing, and is set
// to null on success.
extern "C" HostMesh *host_mesh_load(const void *bytes, size_t length, const char **out_message) {
  auto fail = [&](const char *msg) -> HostMesh * {
    if (out_message) *out_message = msg;
    return nullptr;
  };
  if (!bytes || length < kHeaderSize || length > kMaxBlob) return fail("host_mesh: blob missing or implausible size");
  auto *m = static_cast<HostMesh *>(std::calloc(1, sizeof(HostMesh)));
  uint8_t *blob = static_cast<uint8_t *>(std::malloc(length));
  // Both allocations are tested together; free accepts null, so whichever succeeded is released.
  if (!m || !blob) {
    std::free(m);
    std::free(blob);
    return fail("host_mesh: out of memory");
  }
  std::memcpy(blob, bytes, length);
  // From here the mesh owns the blob, and every later failure needs only host_mesh_free.
  m->blob = blob;
  m->blob_length = length;
  const Header h = ReadHeader(blob);
  const char *err = ReadHeaderChecks(h, length, blob);
  // The counts are copied only after the header has passed, so ReadBody allocates from bounded
  // numbers.
  if (!err) {
    m->texture_count = h.counts[0];
    m->material_count = h.counts[1];
    m->triangle_count = h.counts[2];
    m->display_list_count = h.counts[3];
    m->limb_count = h.counts[4];
    m->pose_count = h.counts[5];
    m->model_scale = h.scale;
    err = ReadBody(*m, h);
  }
  if (err) {
    host_mesh_free(m);
    return fail(err);
  }
  if (out_message) *out_message = nullptr;
  return m;
}

// Works on a partly filled mesh too, since unset pointers are null. The texel and rotation stores
// are freed once each; the pointers into them held by textures and poses are not freed.
extern "C" void host_mesh_free(HostMesh *mesh) {
  if (!mesh) return;
  std::free(mesh->textures);
  std::free(mesh->materials);
  std::free(mesh->triangles);
  std::free(mesh->display_lists);
  std::free(mesh->limbs);
  std::free(mesh->poses);
  std::free(mesh->limb_order);
  std::free(mesh->texel_storage);
  std::free(mesh->rotation_storage);
  std::free(mesh->blob);
  std::free(mesh);
}

// Returns the index, or -1 for a null argument, a mesh without lists or an unknown name.
extern "C" int host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  if (!mesh || !name || !mesh->display_lists) return -1;
  return FindName(mesh->display_lists, mesh->display_list_count, name);
}

extern "C" int host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  if (!mesh || !name || !mesh->poses) return -1;
  return FindName(mesh->poses, mesh->pose_count, name);
}

// Measures the vertices as stored, without any limb transform, unlike the mesh's bind-pose bounds.
// A bad index or an empty list returns 0 and leaves the outputs untouched.
extern "C" int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float *out_min, float *out_max) {
  if (!mesh || index < 0 || uint32_t(index) >= mesh->display_list_count) return 0;
  const HostMeshDisplayList &d = mesh->display_lists[index];
  if (d.count == 0) return 0;
  float lo[3], hi[3];
  for (int j = 0; j < 3; ++j) {
    // Starting from opposite infinities lets the first vertex replace both values; the count check
    // above ensures there is one.
    lo[j] = std::numeric_limits<float>::infinity();
    hi[j] = -std::numeric_limits<float>::infinity();
  }
  for (uint32_t t = d.first; t < d.first + d.count; ++t)
    for (const HostMeshVertex &v : mesh->triangles[t].v)
      for (int j = 0; j < 3; ++j) {
        lo[j] = std::fmin(lo[j], v.pos[j]);
        hi[j] = std::fmax(hi[j], v.pos[j]);
      }
  // Either output may be null if the caller wants only the other.
  if (out_min) std::memcpy(out_min, lo, sizeof lo);
  if (out_max) std::memcpy(out_max, hi, sizeof hi);
  return 1;
}
