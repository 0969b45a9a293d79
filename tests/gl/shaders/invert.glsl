// mix(c, 1 - c, AMOUNT): AMOUNT 1 inverts the picture, 0 leaves it alone.
#pragma parameter AMOUNT "Inversion amount" 0.0 0.0 1.0 0.1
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
#ifdef PARAMETER_UNIFORM
uniform float AMOUNT;
#else
#define AMOUNT 0.0
#endif
void main() {
  vec3 c = texture(Texture, vTex).rgb;
  FragColor = vec4(mix(c, vec3(1.0) - c, AMOUNT), 1.0);
}
#endif
