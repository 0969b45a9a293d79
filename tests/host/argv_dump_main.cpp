// Writes argc and every argument (length, then the bytes) to the file named by
// HOST_ARGV_DUMP_OUT, through a temporary file renamed into place so a reader
// never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  const char *out = getenv("HOST_ARGV_DUMP_OUT");
  if (!out || !*out) return 2;
  std::string tmp = std::string(out) + ".part";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return 1;
  fprintf(f, "%d\n", argc);
  for (int i = 0; i < argc; i++) {
    fprintf(f, "%zu:", strlen(argv[i]));
    fwrite(argv[i], 1, strlen(argv[i]), f);
    fputc('\n', f);
  }
  fclose(f);
  return rename(tmp.c_str(), out) == 0 ? 0 : 1;
}
