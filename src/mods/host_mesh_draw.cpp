// Software drawing of a loaded mesh: limb placement, per-vertex shading,
// near clipping, caller-supplied projection, perspective-correct
// rasterisation into a supersampled private buffer, and the resolve that
// blends it onto the caller's 32-bit surface.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "mods/host_mesh.h"

namespace {

constexpr float kDegToRad = 0.017453292f;
// Bits of a material's flags. kLit acts per vertex, the cull bits per triangle and the others per
// sample.
constexpr uint32_t kTextured = 0x1, kVertexColor = 0x2, kLit = 0x4, kMulColorA = 0x8, kMulAlphaA = 0x10,
                   kMulColorB = 0x20, kMulAlphaB = 0x40, kBlend = 0x80, kAlphaTest = 0x100, kCullA = 0x200,
                   kCullB = 0x400, kBilinear = 0x800, kNoDepthWrite = 0x1000, kNoDepthTest = 0x2000,
                   kAdditive = 0x4000, kBlendColors = 0x8000;

// Matrices are three rows of four floats, with the translation in the fourth column.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

void Transform(const float *m, const float *p, float *out) {
  for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
}

// Local transform T x Rz x Ry x Rx from a translation and degrees.
void LocalMatrix(const float *t, const float *r, float *out) {
  const float ax = r[0] * kDegToRad, ay = r[1] * kDegToRad, az = r[2] * kDegToRad;
  const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
              sz = std::sin(az);
  const float rx[12] = {1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0};
  const float ry[12] = {cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0};
  const float rz[12] = {cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0};
  const float tm[12] = {1, 0, 0, t[0], 0, 1, 0, t[1], 0, 0, 1, t[2]};
  float yx[12], zyx[12];
  // Products are built from the right, so a point turns about X, then Y, then Z, and is moved
  // last. A rotation of (0, 0, 90) takes (1, 0, 0) to (0, 1, 0) before the translation is added.
  host_mesh_mat_mul(ry, rx, yx);
  host_mesh_mat_mul(rz, yx, zyx);
  host_mesh_mat_mul(tm, zyx, out);
}

// A float turned into an integer without undefined conversions: NaN gives 0
// and anything beyond +-2^40 is held there.
int64_t FloorToInt(float v) {
  if (!(v == v)) return 0;
  // Rounds down rather than towards zero, so -0.25 becomes -1 and texel lookup stays even across
  // zero. The limit also leaves room for the neighbour and period arithmetic in 64 bits.
  const double f = std::floor(double(v));
  return int64_t(std::clamp(f, -1099511627776.0, 1099511627776.0));
}

// Statistics counters saturate: many limbs may share one large display list.
void Bump(int32_t &counter, uint32_t n) {
  counter = int32_t(std::min<int64_t>(int64_t(counter) + n, std::numeric_limits<int32_t>::max()));
}

// ClipNear walks these nine floats as an array starting at x, so every member must stay a float
// and its count of 9 must match.
struct ClipVertex {
  float x, y, z, s, t, r, g, b, a;
};

// Screen position in samples from the region corner, then 1/z and every
// other attribute divided by z.
struct RasterVertex {
  float x, y, iz, s, t, r, g, b, a;
};

struct Rgba {
  float r, g, b, a;
};

Rgba Unpack(uint32_t c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float(c >> 24) / 255.0f};
}

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5, hence 128.
uint32_t To8(float v) {
  const float x = std::floor(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  return uint32_t(x);
}

// Maps a texel coordinate of either sign to 0..n-1. With a period of 4, repeat turns -1 into 3,
// and mirror turns 4, 5, 6, 7 into 3, 2, 1, 0. The clamp mode ignores the mask.
int WrapAxis(int64_t c, int n, int mode, int mask) {
  if (mode == 2) return int(std::clamp<int64_t>(c, 0, n - 1));
  const int64_t p = mask ? (int64_t(1) << mask) : n;
  int64_t r;
  if (mode == 0) {
    r = c % p;
    // The remainder of a negative number is negative in C++, so it is moved up by one period.
    if (r < 0) r += p;
  } else {
    int64_t m = c % (2 * p);
    if (m < 0) m += 2 * p;
    r = m < p ? m : 2 * p - m - 1;
  }
  // A mask period may exceed the texture size; the excess shows the last texel. With n 24 and mask
  // 5 the period is 32, and coordinate 30 gives 23.
  return int(std::min<int64_t>(r, n - 1));
}

uint32_t Texel(const HostMeshTexture &tex, int64_t s, int64_t t) {
  const int x = WrapAxis(s, tex.width, tex.wrap_s, tex.mask_s);
  const int y = WrapAxis(t, tex.height, tex.wrap_t, tex.mask_t);
  return tex.texels[size_t(tex.width) * y + x];
}

Rgba SampleBilinear(const HostMeshTexture &tex, float s, float t) {
  const float s1 = s - 0.5f, t1 = t - 0.5f;
  const int64_t i = FloorToInt(s1), j = FloorToInt(t1);
  const float fs = s1 - std::floor(s1), ft = t1 - std::floor(t1);
  const Rgba c00 = Unpack(Texel(tex, i, j)), c10 = Unpack(Texel(tex, i + 1, j));
  const Rgba c01 = Unpack(Texel(tex, i, j + 1)), c11 = Unpack(Texel(tex, i + 1, j + 1));
  auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
  auto mix = [&](float a00, float a10, float a01, float a11) {
    return lerp(lerp(a00, a10, fs), lerp(a01, a11, fs), ft);
  };
  return {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
          mix(c00.a, c10.a, c01.a, c11.a)};
}

// The private supersampled buffers of the drawing region.
struct Samples {
  // Depth holds the z of the nearest sample written so far. Coverage is kept separately because a
  // material can store colour without writing depth.
  float *depth = nullptr;
  uint32_t *color = nullptr;
  uint8_t *cover = nullptr;
  int width = 0, height = 0;  // in samples
  // The right and bottom edges, x1 and y1, are exclusive.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // region in surface pixels
  int factor = 1;

  // Width and height must be set first. If one allocation fails, the others are left for the
  // destructor to free.
  bool Allocate() {
    const size_t n = size_t(width) * size_t(height);
    depth = static_cast<float *>(std::malloc(n * sizeof(float)));
    color = static_cast<uint32_t *>(std::calloc(n, sizeof(uint32_t)));
    cover = static_cast<uint8_t *>(std::calloc(n, 1));
    if (!depth || !color || !cover) return false;
    // With infinity as the starting depth, the first sample at any finite z passes the depth test.
    std::fill(depth, depth + n, std::numeric_limits<float>::infinity());
    return true;
  }
  ~Samples() {
    std::free(depth);
    std::free(color);
    std::free(cover);
  }
};

// Holds references only, so the parameters, mesh, buffers and statistics must outlive it.
struct Draw {
  const HostMeshDrawParams &p;  // light direction normalised; tint per item
  const HostMesh &mesh;
  Samples &buf;
  HostMeshDrawStats &stats;
  float near_z;
};

// Moves a vertex by the limb matrix and settles its colour before clipping, so that the clipper
// can interpolate both. Lighting replaces red, green and blue only; alpha comes from the vertex
// either way.
ClipVertex ShadeVertex(const Draw &d, const float *m, const HostMeshVertex &v, uint32_t flags) {
  ClipVertex out;
  float pos[3];
  Transform(m, v.pos, pos);
  out.x = pos[0];
  out.y = pos[1];
  out.z = pos[2];
  out.s = v.st[0];
  out.t = v.st[1];
  if (flags & kLit) {
    const float nb[3] = {v.normal[0] / 127.0f, v.normal[1] / 127.0f, v.normal[2] / 127.0f};
    float n[3];
    // Normals are directions, so the translation column is left out. Dividing by the length
    // afterwards removes the matrix scale.
    for (int r = 0; r < 3; ++r) n[r] = m[4 * r] * nb[0] + m[4 * r + 1] * nb[1] + m[4 * r + 2] * nb[2];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float dot = 0.0f;
    if (len > 1e-6f) dot = (n[0] * d.p.light_dir[0] + n[1] * d.p.light_dir[1] + n[2] * d.p.light_dir[2]) / len;
    // Faces turned away from the light get no diffuse part, and neither does a NaN. With ambient
    // 0.4, diffuse 0.6 and a dot of 0.5 the shade is 0.7.
    if (!(dot > 0.0f)) dot = 0.0f;
    const float shade = std::clamp(d.p.diffuse * dot + d.p.ambient, 0.0f, 1.0f);
    out.r = out.g = out.b = shade;
  } else {
    out.r = v.color[0] / 255.0f;
    out.g = v.color[1] / 255.0f;
    out.b = v.color[2] / 255.0f;
  }
  out.a = v.color[3] / 255.0f;
  return out;
}

// Walks the three edges, keeping vertices at or beyond near_z and adding one where an edge crosses
// the plane. One vertex inside gives a triangle, two give a quad, so out needs room for four. The
// original vertex order is preserved.
int ClipNear(const ClipVertex *in, float near_z, ClipVertex *out) {
  int n = 0;
  for (int e = 0; e < 3; ++e) {
    const ClipVertex &a = in[e], &b = in[(e + 1) % 3];
    const bool a_in = a.z >= near_z, b_in = b.z >= near_z;
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      // The ends lie on different sides of the plane, so the divisor is not zero. From z 3 to z 0
      // with near_z 1, t is 2/3.
      const float t = (near_z - a.z) / (b.z - a.z);
      const float *pa = &a.x, *pb = &b.x;
      float *po = &out[n].x;
      for (int k = 0; k < 9; ++k) po[k] = pa[k] + (pb[k] - pa[k]) * t;
      ++n;
    }
  }
  return n;
}

// Needs a vertex that has passed ClipNear, since z must be positive for the division. A screen x
// of 12.5 with region corner 10 and factor 2 becomes sample position 5.
RasterVertex ToRaster(const Draw &d, const ClipVertex &c) {
  float sx = 0.0f, sy = 0.0f;
  d.p.project(d.p.project_user, c.x, c.y, c.z, &sx, &sy);
  const float f = float(d.buf.factor);
  const float iz = 1.0f / c.z;
  return {(sx - float(d.buf.x0)) * f, (sy - float(d.buf.y0)) * f, iz, c.s * iz, c.t * iz, c.r * iz, c.g * iz,
          c.b * iz, c.a * iz};
}

Rgba BaseColor(const HostMeshTexture *tex, uint32_t flags, float s, float t) {
  // White leaves later multiplications unchanged, so an untextured material shows just its vertex
  // and material colours.
  if (!tex) return {1, 1, 1, 1};
  if (flags & kBilinear) return SampleBilinear(*tex, s, t);
  return Unpack(Texel(*tex, FloorToInt(s), FloorToInt(t)));
}

// Applies vertex colour, then material colours, then the tint. The colour is clamped only at the
// end; alpha is left unclamped for AlphaGate, and the caller multiplies in the tint's alpha.
void Combine(const Draw &d, const HostMeshMaterial &m, const float *vc, Rgba &c) {
  const uint32_t f = m.flags;
  if (f & kVertexColor) {
    c.r *= vc[0];
    c.g *= vc[1];
    c.b *= vc[2];
    c.a *= vc[3];
  }
  const float ar = m.color_a[0] / 255.0f, ag = m.color_a[1] / 255.0f, ab = m.color_a[2] / 255.0f;
  const float br = m.color_b[0] / 255.0f, bg = m.color_b[1] / 255.0f, bb = m.color_b[2] / 255.0f;
  // The incoming colour serves as the weight between the two material colours: 0 gives color_b, 1
  // gives color_a. With 0.8 in a, 0.4 in b and a weight of 0.25 the result is 0.5. The two colour
  // multiply flags have no effect here, but the alpha ones do.
  if (f & kBlendColors) {
    c.r = br + (ar - br) * c.r;
    c.g = bg + (ag - bg) * c.g;
    c.b = bb + (ab - bb) * c.b;
  } else {
    if (f & kMulColorA) c.r *= ar, c.g *= ag, c.b *= ab;
    if (f & kMulColorB) c.r *= br, c.g *= bg, c.b *= bb;
  }
  if (f & kMulAlphaA) c.a *= m.color_a[3] / 255.0f;
  if (f & kMulAlphaB) c.a *= m.color_b[3] / 255.0f;
  c.r = std::clamp(c.r * d.p.tint[0], 0.0f, 1.0f);
  c.g = std::clamp(c.g * d.p.tint[1], 0.0f, 1.0f);
  c.b = std::clamp(c.b * d.p.tint[2], 0.0f, 1.0f);
}

// The alpha gate: false skips the sample; a is left in 0..1.
bool AlphaGate(uint32_t f, float &a) {
  const bool blending = (f & (kBlend | kAdditive)) != 0;
  if (a < 0.0f) {
    a = 0.0f;
    return !(f & kAlphaTest) && blending;
  }
  // An alpha-tested sample needs at least 0.5. Without the test, an opaque material drops only
  // zero alpha, while a blended one passes even that, so it can still write depth.
  a = std::min(a, 1.0f);
  if (f & kAlphaTest) return a >= 0.5f;
  return blending || a > 0.0f;
}

// Over a covered sample, additive and blended sources are mixed with the stored colour at once. On
// an empty sample there is nothing to mix with yet, so the source alpha is stored for Resolve to
// blend with the surface; 0.5 is stored as 128. Opaque sources simply replace.
void StoreSample(Samples &buf, size_t i, uint32_t f, const Rgba &src, float a, float z) {
  const bool covered = buf.cover[i] != 0;
  float r = src.r, g = src.g, b = src.b;
  uint32_t alpha = 255;
  bool store = true;
  if (covered && (f & (kAdditive | kBlend))) {
    const Rgba e = Unpack(buf.color[i]);
    if (f & kAdditive) {
      r = std::clamp(e.r + src.r * a, 0.0f, 1.0f);
      g = std::clamp(e.g + src.g * a, 0.0f, 1.0f);
      b = std::clamp(e.b + src.b * a, 0.0f, 1.0f);
    } else {
      r = (src.r - e.r) * a + e.r;
      g = (src.g - e.g) * a + e.g;
      b = (src.b - e.b) * a + e.b;
    }
  } else if (!covered && (f & (kAdditive | kBlend))) {
    alpha = uint32_t(std::floor(a * 255.0f + 0.5f));
    // An alpha that rounds to zero leaves colour and coverage alone, though the depth below is
    // still written.
    store = alpha != 0;
  }
  if (store) {
    buf.color[i] = alpha << 24 | To8(r) << 16 | To8(g) << 8 | To8(b);
    buf.cover[i] = 1;
  }
  if (!(f & kNoDepthWrite)) buf.depth[i] = z;
}

void RasterTriangle(Draw &d, const HostMeshMaterial &m, RasterVertex v0, RasterVertex v1, RasterVertex v2) {
  // Twice the signed area, whose sign gives the winding on screen. Zero is rejected because the
  // weights divide by it.
  float area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0.0f || !std::isfinite(area)) return;
  const uint32_t f = m.flags;
  // True for a negative area without winding_flip, or a positive area with it. kCullA drops
  // triangles where this is false, kCullB those where it is true, and both together drop
  // everything.
  const bool flipped = (d.p.winding_flip != 0) != (area < 0.0f);
  if (f & kCullA) {
    if (!flipped || (f & kCullB)) return;
  } else if ((f & kCullB) && flipped) {
    return;
  }
  // Swapping two corners makes the area positive, so inside samples have weights of zero or more.
  // It must follow the cull test, which needs the original sign.
  if (area < 0.0f) {
    std::swap(v1, v2);
    area = -area;
  }
  Samples &buf = d.buf;
  // The bounding box is limited to the buffer while still in double, so very large coordinates
  // never reach an integer conversion.
  const double lo_x = std::max(std::floor(double(std::min({v0.x, v1.x, v2.x}))), 0.0);
  const double hi_x = std::min(std::ceil(double(std::max({v0.x, v1.x, v2.x}))), double(buf.width - 1));
  const double lo_y = std::max(std::floor(double(std::min({v0.y, v1.y, v2.y}))), 0.0);
  const double hi_y = std::min(std::ceil(double(std::max({v0.y, v1.y, v2.y}))), double(buf.height - 1));
  if (lo_x > hi_x || lo_y > hi_y) return;
  // Counts triangles whose box meets the region, even if no sample ends up stored. A quad left by
  // near clipping counts as two.
  Bump(d.stats.triangles_rasterised, 1);
  const HostMeshTexture *tex =
      ((f & kTextured) && m.texture >= 0) ? &d.mesh.textures[m.texture] : nullptr;
  const float inv_area = 1.0f / area;
  for (int y = int(lo_y); y <= int(hi_y); ++y) {
    const float py = float(y) + 0.5f;
    for (int x = int(lo_x); x <= int(hi_x); ++x) {
      const float px = float(x) + 0.5f;
      // Each weight is the share of the area opposite its corner, and the three add up to 1. For
      // corners (0,0), (4,0), (0,4) and the sample (0.5, 0.5) they are 0.75, 0.125 and 0.125. A
      // weight of zero still counts as inside.
      const float w0 = ((v1.x - px) * (v2.y - py) - (v1.y - py) * (v2.x - px)) * inv_area;
      const float w1 = ((v2.x - px) * (v0.y - py) - (v2.y - py) * (v0.x - px)) * inv_area;
      const float w2 = ((v0.x - px) * (v1.y - py) - (v0.y - py) * (v1.x - px)) * inv_area;
      if (!(w0 >= 0.0f && w1 >= 0.0f && w2 >= 0.0f)) continue;
      // 1/z varies linearly across the screen, while z does not. Halfway between corners at z 1
      // and z 4 this is 0.625, so z is 1.6 and not 2.5.
      const float inv = w0 * v0.iz + w1 * v1.iz + w2 * v2.iz;
      if (!(inv > 0.0f)) continue;
      const float z = 1.0f / inv;
      const size_t i = size_t(y) * size_t(buf.width) + size_t(x);
      // Equal depth passes, so of two coplanar surfaces the one drawn later lands on top.
      if (!(f & kNoDepthTest) && z > buf.depth[i]) continue;
      // Attributes were divided by z in ToRaster; multiplying the weighted sum by the sample's z
      // restores them with correct perspective.
      auto attr = [&](float RasterVertex::*field) { return (w0 * v0.*field + w1 * v1.*field + w2 * v2.*field) * z; };
      const float vc[4] = {attr(&RasterVertex::r), attr(&RasterVertex::g), attr(&RasterVertex::b),
                           attr(&RasterVertex::a)};
      Rgba c = BaseColor(tex, f, attr(&RasterVertex::s), attr(&RasterVertex::t));
      Combine(d, m, vc, c);
      float a = c.a * d.p.tint[3];
      if (!AlphaGate(f, a)) continue;
      StoreSample(buf, i, f, c, a, z);
    }
  }
}

// Takes each triangle of a list through shading, near clipping, projection and filling. The matrix
// is a limb's world matrix or a draw item's own.
void DrawTriangles(Draw &d, const float *matrix, const HostMeshDisplayList &list) {
  for (uint32_t t = list.first; t < list.first + list.count; ++t) {
    const HostMeshTriangle &tri = d.mesh.triangles[t];
    const HostMeshMaterial &m = d.mesh.materials[tri.material];
    ClipVertex in[3], out[4];
    for (int k = 0; k < 3; ++k) in[k] = ShadeVertex(d, matrix, tri.v[k], m.flags);
    const int n = ClipNear(in, d.near_z, out);
    if (n < 3) continue;
    RasterVertex r[4];
    for (int k = 0; k < n; ++k) r[k] = ToRaster(d, out[k]);
    RasterTriangle(d, m, r[0], r[1], r[2]);
    // The second half of the fan keeps the same winding, so both halves pass or fail culling
    // alike.
    if (n == 4) RasterTriangle(d, m, r[0], r[2], r[3]);
  }
}

// Starts inside out, with the minimum at +infinity, so the first point sets all four edges. With
// no points added, Finite returns false.
struct Extent {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  bool Finite() const {
    return std::isfinite(min_x) && std::isfinite(min_y) && std::isfinite(max_x) && std::isfinite(max_y);
  }
};

// Measures the screen area before anything is drawn. Vertices are projected without near clipping
// here, so the projector may be called with z below near_z.
void GrowExtent(const HostMeshDrawParams &p, const HostMesh &mesh, const float *matrix, const HostMeshDisplayList &list,
                HostMeshDrawStats &stats, Extent &e) {
  Bump(stats.triangles_submitted, list.count);
  for (uint32_t t = list.first; t < list.first + list.count; ++t)
    for (const HostMeshVertex &v : mesh.triangles[t].v) {
      float w[3], sx = 0.0f, sy = 0.0f;
      Transform(matrix, v.pos, w);
      p.project(p.project_user, w[0], w[1], w[2], &sx, &sy);
      // A point with no finite screen position would spoil the whole extent, so it is left out.
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      e.min_x = std::min(e.min_x, double(sx));
      e.min_y = std::min(e.min_y, double(sy));
      e.max_x = std::max(e.max_x, double(sx));
      e.max_y = std::max(e.max_y, double(sy));
    }
}

int UsedItemCount(const HostMeshDrawParams &p) {
  if (!p.items || p.item_count <= 0) return 0;
  return std::min<int>(p.item_count, HOST_MESH_MAX_DRAW_ITEMS);
}

// Used in both the measuring and the drawing pass, so an item with an invalid list is skipped in
// both.
bool ItemDrawable(const HostMesh &mesh, const HostMeshDrawItem &item) {
  return item.display_list >= 0 && uint32_t(item.display_list) < mesh.display_list_count;
}

// Region edges clamped to the drawable area in floating point, so a huge
// projected extent never reaches an integer conversion.
int ClampEdge(double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); }

// Turns each block of factor x factor samples into one pixel. Colours are weighted by alpha, so
// faint samples count less. With factor 2, two opaque red samples and two empty ones, the average
// is pure red at coverage 0.5, which is then mixed half and half with the surface.
void Resolve(const HostMeshDrawParams &p, const Samples &buf, HostMeshDrawStats &stats) {
  const int f = buf.factor;
  const float samples = float(f * f);
  for (int y = buf.y0; y < buf.y1; ++y) {
    uint8_t *row = static_cast<uint8_t *>(p.pixels) + uint64_t(y) * p.pitch;
    for (int x = buf.x0; x < buf.x1; ++x) {
      float sum_a = 0.0f, sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f;
      bool any = false;
      for (int sy = 0; sy < f; ++sy) {
        const size_t base = size_t((y - buf.y0) * f + sy) * size_t(buf.width) + size_t((x - buf.x0) * f);
        for (int sx = 0; sx < f; ++sx) {
          if (!buf.cover[base + sx]) continue;
          any = true;
          const Rgba c = Unpack(buf.color[base + sx]);
          sum_a += c.a;
          sum_r += c.a * c.r;
          sum_g += c.a * c.g;
          sum_b += c.a * c.b;
        }
      }
      if (!any || !(sum_a > 0.0f)) continue;
      const float coverage = sum_a / samples;
      const float avg[3] = {sum_r / sum_a, sum_g / sum_a, sum_b / sum_a};
      uint8_t *px = row + size_t(x) * 4;
      uint32_t dst;
      std::memcpy(&dst, px, 4);
      uint32_t out[3];
      // A destination pixel of all zero bits counts as a hole in this mode. It gets the full
      // colour from half coverage upwards and otherwise stays zero, so edges never mix with its
      // black.
      if (dst == 0 && p.punch_through) {
        if (coverage < 0.5f) continue;
        for (int k = 0; k < 3; ++k) out[k] = To8(avg[k]);
      } else {
        const float e[3] = {float((dst >> 16) & 0xFF) / 255.0f, float((dst >> 8) & 0xFF) / 255.0f,
                            float(dst & 0xFF) / 255.0f};
        for (int k = 0; k < 3; ++k) out[k] = To8((avg[k] - e[k]) * coverage + e[k]);
      }
      // Written pixels become fully opaque, whatever alpha the surface held.
      const uint32_t value = 0xFF000000u | out[0] << 16 | out[1] << 8 | out[2];
      std::memcpy(px, &value, 4);
      Bump(stats.pixels_written, 1);
      stats.min_x = std::min(stats.min_x, x);
      stats.min_y = std::min(stats.min_y, y);
      stats.max_x = std::max(stats.max_x, x);
      stats.max_y = std::max(stats.max_y, y);
    }
  }
}

bool Usable(const HostMeshDrawParams *p) {
  return p && p->mesh && p->pixels && p->project && p->width >= 1 && p->height >= 1 &&
         p->pitch >= uint64_t(p->width) * 4;
}

// The bounds start inverted so the first pixel sets them; if nothing is written they stay that
// way.
void ResetStats(HostMeshDrawStats &s) {
  s = {0, 0, 0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
       std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
}

// Sets the region and the sample buffer size from the screen extent; false
// when it is empty.
bool ChooseRegion(const HostMeshDrawParams &p, const Extent &e, Samples &buf) {
  int ax0 = 0, ay0 = 0, ax1 = p.width, ay1 = p.height;
  // The clip rectangle applies only when both its sizes are at least 1; otherwise the whole
  // surface is used.
  if (p.clip_w >= 1 && p.clip_h >= 1) {
    ax0 = std::max(ax0, p.clip_x);
    ay0 = std::max(ay0, p.clip_y);
    // Added in 64 bits, because position plus size can exceed an int.
    ax1 = int(std::min<int64_t>(ax1, int64_t(p.clip_x) + p.clip_w));
    ay1 = int(std::min<int64_t>(ay1, int64_t(p.clip_y) + p.clip_h));
  }
  if (ax0 >= ax1 || ay0 >= ay1) return false;
  // Leaves a margin of at least one pixel around the extent, and the far edge gets one more
  // because it is exclusive. An extent from 10.3 to 20.6 gives x0 = 9 and x1 = 23 before clamping.
  buf.x0 = ClampEdge(std::floor(e.min_x) - 1.0, ax0, ax1);
  buf.y0 = ClampEdge(std::floor(e.min_y) - 1.0, ay0, ay1);
  buf.x1 = ClampEdge(std::ceil(e.max_x) + 2.0, ax0, ax1);
  buf.y1 = ClampEdge(std::ceil(e.max_y) + 2.0, ay0, ay1);
  if (buf.x0 >= buf.x1 || buf.y0 >= buf.y1) return false;
  // Zero or negative counts as 1, so a zeroed parameter still draws.
  buf.factor = std::clamp(p.supersample, 1, 4);
  const uint64_t w = uint64_t(buf.x1 - buf.x0) * buf.factor, h = uint64_t(buf.y1 - buf.y0) * buf.factor;
  // The division by 8 leaves headroom for the byte size of the float and colour arrays in
  // Allocate.
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || w * h > std::numeric_limits<size_t>::max() / 8) return false;
  buf.width = int(w);
  buf.height = int(h);
  return true;
}

}  // namespace

void host_mesh_mat_mul(const float *a, const float *b, float *out) {
  // The result is built in a local array, so out may be the same array as a or b.
  float r[12];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j)
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
    r[4 * i + 3] += a[4 * i + 3];
  }
  std::memcpy(out, r, sizeof r);
}

// Each limb's world matrix is its parent's times its own local one. A valid pose replaces the limb
// rotations but not the translations; any other pose index uses the limbs' own rotations.
void host_mesh_place_limbs(const HostMeshDrawParams &params, HostMeshPlacedLimb *out) {
  const HostMesh &mesh = *params.mesh;
  const HostMeshPose *pose = (params.pose_index >= 0 && uint32_t(params.pose_index) < mesh.pose_count)
                                 ? &mesh.poses[params.pose_index]
                                 : nullptr;
  for (uint32_t k = 0; k < mesh.limb_count; ++k) {
    // The order puts parents first, so the parent's world matrix is ready when a child reads it.
    const uint32_t l = mesh.limb_order[k];
    const HostMeshLimb &limb = mesh.limbs[l];
    int32_t list = limb.display_list;
    float t[3], r[3];
    std::memcpy(t, limb.translation, sizeof t);
    // Rotations are stored by limb number, not by placing order: limb 2 uses floats 6 to 8.
    std::memcpy(r, pose ? pose->rotations + 3 * size_t(l) : limb.rotation, sizeof r);
    int visible;
    if (params.limb_callback) {
      // The callback edits local copies, so the mesh keeps its values. It runs for every limb,
      // including those with no display list.
      const int keep = params.limb_callback(params.limb_user, int(l), &list, t, r);
      // A list index out of range hides the limb, so later passes can index display_lists by it
      // without another check.
      if (list < -1 || (list >= 0 && uint32_t(list) >= mesh.display_list_count)) {
        list = -1;
        visible = 0;
      } else {
        visible = keep != 0 && list != -1;
      }
    } else {
      visible = list >= 0;
    }
    float local[12];
    LocalMatrix(t, r, local);
    // Computed for hidden limbs as well, because their children still hang from them.
    host_mesh_mat_mul(limb.parent < 0 ? params.root : out[limb.parent].world, local, out[l].world);
    out[l].display_list = list;
    out[l].visible = visible;
  }
}

// Call this first, then set mesh, pixels, pitch, width, height and project, which drawing
// requires. With ambient 1 and diffuse 0, lit materials show at full brightness until the lighting
// is changed.
extern "C" void host_mesh_draw_params_init(HostMeshDrawParams *p) {
  if (!p) return;
  std::memset(p, 0, sizeof *p);
  // Zero would select the first pose, so no pose has to be set explicitly.
  p->pose_index = -1;
  std::memcpy(p->root, kIdentity, sizeof p->root);
  p->near_z = 1.0f;
  p->supersample = 1;
  p->light_dir[2] = -1.0f;
  p->ambient = 1.0f;
  for (float &t : p->tint) t = 1.0f;
}

// The rotation is nine floats row by row, and out receives twelve. The two must not overlap, since
// out is written while rotation is still being read.
extern "C" float *host_mesh_matrix_compose(float *out, const float *rotation, float scale, const float *translation) {
  if (!out || !rotation) return out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[4 * r + c] = rotation[3 * r + c] * scale;
    out[4 * r + 3] = translation ? translation[r] : 0.0f;
  }
  return out;
}

// Needs only the mesh and placement settings, no pixels or projector. It places the whole
// skeleton, so a limb callback is called for every limb here too.
extern "C" int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float *out) {
  if (!params || !params->mesh || !out || limb < 0 || uint32_t(limb) >= params->mesh->limb_count) return 0;
  auto *placed = static_cast<HostMeshPlacedLimb *>(std::malloc(sizeof(HostMeshPlacedLimb) * params->mesh->limb_count));
  if (!placed) return 0;
  host_mesh_place_limbs(*params, placed);
  for (int r = 0; r < 3; ++r) out[r] = placed[limb].world[4 * r + 3];
  std::free(placed);
  return 1;
}

// Works in two passes: the first projects everything to find the screen region, the second draws
// into buffers of just that size. The surface is touched only by Resolve at the end. Returns the
// number of pixels written, so 0 can mean either failure or nothing visible.
extern "C" int host_mesh_draw(const HostMeshDrawParams *params) {
  if (!Usable(params)) return 0;
  HostMeshDrawStats own_stats;
  // A local record stands in when the caller wants no statistics, so the code below needs no null
  // tests.
  HostMeshDrawStats &stats = params->stats ? *params->stats : own_stats;
  ResetStats(stats);
  const HostMesh &mesh = *params->mesh;
  auto *placed = static_cast<HostMeshPlacedLimb *>(std::malloc(sizeof(HostMeshPlacedLimb) * mesh.limb_count));
  if (!placed) return 0;
  host_mesh_place_limbs(*params, placed);
  // The light direction is normalised in a copy, leaving the caller's parameters unchanged.
  HostMeshDrawParams p = *params;
  const float len = std::sqrt(p.light_dir[0] * p.light_dir[0] + p.light_dir[1] * p.light_dir[1] +
                              p.light_dir[2] * p.light_dir[2]);
  if (len > 1e-6f)
    for (float &c : p.light_dir) c /= len;

  Extent extent;
  for (uint32_t l = 0; l < mesh.limb_count; ++l)
    if (placed[l].visible)
      GrowExtent(p, mesh, placed[l].world, mesh.display_lists[placed[l].display_list], stats, extent);
  const int items = UsedItemCount(p);
  for (int i = 0; i < items; ++i)
    if (ItemDrawable(mesh, p.items[i]))
      GrowExtent(p, mesh, p.items[i].matrix, mesh.display_lists[p.items[i].display_list], stats, extent);

  Samples buf;
  // The order matters: ChooseRegion sets the sample size that Allocate uses. On this exit
  // triangles_submitted keeps its count, while the surface is untouched.
  if (stats.triangles_submitted == 0 || !extent.Finite() || !ChooseRegion(p, extent, buf) || !buf.Allocate()) {
    std::free(placed);
    return 0;
  }
  // A minimum of 0.001 keeps the division by z finite; a NaN near_z also ends up there.
  Draw d{p, mesh, buf, stats, p.near_z > 0.001f ? p.near_z : 0.001f};
  // Limbs are drawn by index, not in parent order, which decides how blended surfaces stack.
  for (uint32_t l = 0; l < mesh.limb_count; ++l) {
    if (!placed[l].visible) continue;
    stats.limbs_drawn++;
    DrawTriangles(d, placed[l].world, mesh.display_lists[placed[l].display_list]);
  }
  std::free(placed);
  // Items come after all limbs and share their depth buffer, so limbs can hide them. They carry
  // their own matrices, which is why the placed limbs could be freed already.
  for (int i = 0; i < items; ++i) {
    const HostMeshDrawItem &item = p.items[i];
    if (!ItemDrawable(mesh, item)) continue;
    // The item's alpha goes into a fresh copy, so it does not carry over to the next item.
    HostMeshDrawParams item_params = p;
    item_params.tint[3] = p.tint[3] * item.alpha;
    Draw item_draw{item_params, mesh, buf, stats, d.near_z};
    DrawTriangles(item_draw, item.matrix, mesh.display_lists[item.display_list]);
  }
  Resolve(p, buf, stats);
  return stats.pixels_written;
}
