// The OpenGL entry points the host's OpenGL backend and shader presets call,
// typed from <GL/glcorearb.h> and filled from the current context through
// the SDL layer. Call sites read gl.Clear(...), gl.BindTexture(...).
#pragma once
#include <GL/glcorearb.h>

// The single list of entry points, written as a macro that applies X to each (type, name) pair. It
// is expanded twice: in GlFunctions to declare the fields and in GlLoadFunctions to fill them, so
// a new function needs one new row here and nothing else. The name is given without its "gl"
// prefix, which the loader puts back: Clear is looked up as "glClear". The type must be the one
// that belongs to that function, since the loader casts the address and the compiler cannot notice
// a mismatch.
#define VORNAK_GL_FUNCTIONS(X)                                                       \
  X(PFNGLGETSTRINGPROC, GetString)                                                   \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                               \
  X(PFNGLGETERRORPROC, GetError)                                                     \
  X(PFNGLVIEWPORTPROC, Viewport)                                                     \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                 \
  X(PFNGLCLEARPROC, Clear)                                                           \
  X(PFNGLENABLEPROC, Enable)                                                         \
  X(PFNGLDISABLEPROC, Disable)                                                       \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                   \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                 \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                               \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                               \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                         \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                               \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                           \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                 \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                           \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                           \
  X(PFNGLGETTEXPARAMETERIVPROC, GetTexParameteriv)                                   \
  X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv)                         \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                         \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                 \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                           \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                 \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                 \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                       \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                 \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                       \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                               \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                       \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                     \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                 \
  X(PFNGLCREATESHADERPROC, CreateShader)                                             \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                             \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                           \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                               \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                     \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                             \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                           \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                             \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                               \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                             \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                   \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                           \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                 \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                 \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                   \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                   \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                                   \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                                   \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                                   \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                     \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                       \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                 \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                       \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                             \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                         \
  X(PFNGLFINISHPROC, Finish)

// One function pointer per row of the list: the Clear row becomes "PFNGLCLEARPROC Clear;". The
// fields are plain pointers without initial values of their own, so GlFunctions{} sets them all to
// null and a whole table can be copied by assignment; GlLoadFunctions relies on both when it fills
// a local table and then stores either that or an empty one. Every row is required: adding a
// function that a driver lacks makes the whole load fail there, not just the feature that uses it.
struct GlFunctions {
#define VORNAK_GL_FIELD(type, name) type name;
  VORNAK_GL_FUNCTIONS(VORNAK_GL_FIELD)
#undef VORNAK_GL_FIELD
};

// The one table shared by all callers. As a global it starts with null pointers, and it goes back
// to null when a load fails, so calls through it are valid only after GlLoadFunctions has returned
// true. The addresses come from the context that was current during the load, and on some
// platforms they are tied to that context, so load again after making a new one. Nothing here
// locks the table: do not load while another thread may be calling through it.
extern GlFunctions gl;

// Fills the table from the context current on this thread. False, with
// the table cleared, when the driver lacks any of the entry points.
bool GlLoadFunctions(void);
// The context's version as major * 10 + minor (33 for 3.3); 0 when unknown.
int GlContextVersion(void);
