// A fragment stage that does not compile.
#if defined(VERTEX)
in vec4 VertexCoord;
uniform mat4 MVPMatrix;
void main() { gl_Position = MVPMatrix * VertexCoord; }
#elif defined(FRAGMENT)
out vec4 FragColor;
void main() { FragColor = vec4(1.0) +; }
#endif
