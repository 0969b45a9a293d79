// Scanlines: the lower half of every picture line is darkened by STRENGTH,
// the upper half is left as it is, like the gaps between a CRT's lines.
#pragma parameter STRENGTH "Scanline darkness" 0.4 0.0 1.0 0.05
#if defined(VERTEX)
in vec4 VertexCoord;
in vec2 TexCoord;
out vec2 vTex;
uniform mat4 MVPMatrix;
void main() {
  gl_Position = MVPMatrix * VertexCoord;
  vTex = TexCoord;
}
#elif defined(FRAGMENT)
in vec2 vTex;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float STRENGTH;
#else
#define STRENGTH 0.4
#endif
void main() {
  vec3 c = texture(Texture, vTex).rgb;
  float within_line = fract(vTex.y * TextureSize.y);
  FragColor = vec4(within_line < 0.5 ? c : c * (1.0 - STRENGTH), 1.0);
}
#endif
