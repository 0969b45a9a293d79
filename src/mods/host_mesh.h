// Jointed, textured 3-D meshes for presentation plug-ins: the "N64MESHB"
// blob (loader, lookups and builder) and a software renderer that draws a
// loaded mesh into a 32-bit pixel surface.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct HostMeshTexture {
  uint16_t width;
  uint16_t height;
  uint8_t wrap_s;  // 0 repeat, 1 mirror, 2 clamp
  uint8_t wrap_t;
  uint8_t mask_s;  // 0: period is the size, n: period 2^n
  uint8_t mask_t;
  const uint32_t *texels;  // width * height texels, 0xAARRGGBB, row by row
} HostMeshTexture;

typedef struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;     // -1 for none
  uint8_t color_a[4];  // R, G, B, A
  uint8_t color_b[4];
} HostMeshMaterial;

// In memory the colour follows the normal directly; byte 27 is padding.
typedef struct HostMeshVertex {
  float pos[3];
  float st[2];  // in texels
  int8_t normal[3];  // scaled by 127
  uint8_t color[4];  // R, G, B, A
  uint8_t pad;
} HostMeshVertex;

typedef struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
} HostMeshTriangle;

typedef struct HostMeshDisplayList {
  char name[32];  // always NUL-terminated
  uint32_t first;
  uint32_t count;
} HostMeshDisplayList;

typedef struct HostMeshLimb {
  int32_t parent;        // -1 for a root
  int32_t display_list;  // -1 for none
  float translation[3];
  float rotation[3];  // degrees about X, Y, Z
} HostMeshLimb;

typedef struct HostMeshPose {
  char name[32];  // always NUL-terminated
  float origin[3];
  uint32_t rotation_offset;
  const float *rotations;  // one X, Y, Z triple per limb
} HostMeshPose;

typedef struct HostMesh {
  uint32_t texture_count;
  uint32_t material_count;
  uint32_t triangle_count;
  uint32_t display_list_count;
  uint32_t limb_count;
  uint32_t pose_count;
  HostMeshTexture *textures;
  HostMeshMaterial *materials;
  HostMeshTriangle *triangles;
  HostMeshDisplayList *display_lists;
  HostMeshLimb *limbs;
  HostMeshPose *poses;
  uint32_t *limb_order;  // parents before children
  float model_scale;
  float bounds_min[3];  // bind pose, model space
  float bounds_max[3];
  uint8_t *blob;  // owned copy
  size_t blob_length;
  // Owned storage behind the texture and pose pointers.
  uint32_t *texel_storage;
  float *rotation_storage;
} HostMesh;

HostMesh *host_mesh_load(const void *bytes, size_t length, const char **out_message);
void host_mesh_free(HostMesh *mesh);
int host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int host_mesh_find_pose(const HostMesh *mesh, const char *name);
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float *out_min, float *out_max);

typedef struct HostMeshBuilder HostMeshBuilder;

HostMeshBuilder *host_mesh_builder_create(void);
void host_mesh_builder_destroy(HostMeshBuilder *builder);
uint32_t host_mesh_builder_add_texture(HostMeshBuilder *builder, int width, int height, uint8_t wrap_s,
                                       uint8_t wrap_t, uint8_t mask_s, uint8_t mask_t, const uint32_t *texels);
// Colours point to 4 bytes R, G, B, A; null stores $FFFFFFFF.
uint32_t host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int32_t texture,
                                        const uint8_t *color_a, const uint8_t *color_b);
uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name);
int host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshVertex *v0,
                                   const HostMeshVertex *v1, const HostMeshVertex *v2);
// Null translation or rotation counts as zeros.
uint32_t host_mesh_builder_add_limb(HostMeshBuilder *builder, int32_t parent, int32_t display_list,
                                    const float *translation, const float *rotation);
uint32_t host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const float *origin,
                                    const float *rotations, uint32_t count);
void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale);
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder);
// The blob is allocated with malloc; the caller frees it.
int host_mesh_builder_finish(HostMeshBuilder *builder, uint8_t **out_bytes, size_t *out_size,
                             const char **out_message);

// Writes the screen position (surface pixels) of a point after the limb
// transform. Its result is ignored.
typedef int (*HostMeshProjectFn)(void *user, float x, float y, float z, float *out_x, float *out_y);
// May change the display list, translation and rotation of a limb; the limb
// is visible when it returns nonzero and keeps a display list.
typedef int (*HostMeshLimbFn)(void *user, int limb, int32_t *display_list, float *translation, float *rotation);

typedef struct HostMeshDrawItem {
  int32_t display_list;
  float matrix[12];
  float alpha;
} HostMeshDrawItem;

typedef struct HostMeshDrawStats {
  int32_t limbs_drawn;
  int32_t triangles_submitted;
  int32_t triangles_rasterised;
  int32_t pixels_written;
  int32_t min_x, min_y, max_x, max_y;
} HostMeshDrawStats;

typedef struct HostMeshPlacedLimb {
  float world[12];
  int32_t display_list;
  int32_t visible;
} HostMeshPlacedLimb;

enum { HOST_MESH_MAX_DRAW_ITEMS = 8 };

typedef struct HostMeshDrawParams {
  const HostMesh *mesh;
  int32_t pose_index;
  float root[12];
  HostMeshProjectFn project;
  void *project_user;
  float near_z;
  HostMeshLimbFn limb_callback;
  void *limb_user;
  void *pixels;  // bytes B, G, R, A
  uint64_t pitch;
  int32_t width;
  int32_t height;
  int32_t clip_x, clip_y, clip_w, clip_h;
  int32_t supersample;
  int32_t winding_flip;
  float light_dir[3];
  float ambient;
  float diffuse;
  float tint[4];
  int32_t punch_through;
  const HostMeshDrawItem *items;
  int32_t item_count;
  HostMeshDrawStats *stats;
} HostMeshDrawParams;

void host_mesh_draw_params_init(HostMeshDrawParams *params);
float *host_mesh_matrix_compose(float *out, const float *rotation, float scale, const float *translation);
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float *out);
int host_mesh_draw(const HostMeshDrawParams *params);
}

// Shared by the loader (bind-pose bounds) and the renderer: places every
// limb in the mesh's limb order into out (limb_count entries).
void host_mesh_place_limbs(const HostMeshDrawParams &params, HostMeshPlacedLimb *out);
// out = a * b for 3 x 4 affine matrices with an implied last row 0 0 0 1.
void host_mesh_mat_mul(const float *a, const float *b, float *out);
