/*
 * Looks up the OpenGL entry points and publishes them in gl all together or not at all, so no
 * caller meets a half-filled table. The version query goes through that table and gives 0 before a
 * successful load.
 */
#include "host/gl_functions.h"

#include <cstdio>

#include "platform/sdl/sdl3.h"

GlFunctions gl;

bool GlLoadFunctions(void) {
  GlFunctions t{};
  bool complete = true;
#define VORNAK_GL_LOAD(type, name)                                                   \
  t.name = reinterpret_cast<type>(sdl3::GL_GetProcAddress("gl" #name));               \
  if (!t.name) complete = false;
  VORNAK_GL_FUNCTIONS(VORNAK_GL_LOAD)
#undef VORNAK_GL_LOAD
  gl = complete ? t : GlFunctions{};
  return complete;
}

int GlContextVersion(void) {
  if (!gl.GetIntegerv || !gl.GetString) return 0;
  GLint major = 0, minor = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  // Minor is capped at 9 so it cannot spill into the tens.
  if (major > 0) return major * 10 + (minor > 9 ? 9 : minor);
  // Contexts before 3.0 know no GL_MAJOR_VERSION: read "M.m" from the string.
  const char *v = reinterpret_cast<const char *>(gl.GetString(GL_VERSION));
  int ma = 0, mi = 0;
  if (v && sscanf(v, "%d.%d", &ma, &mi) == 2) return ma * 10 + (mi > 9 ? 9 : mi);
  return 0;
}
