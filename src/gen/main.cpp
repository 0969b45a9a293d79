// Process entry: hands the title's descriptor to the desktop host. The
// generated program module registered itself among the static constructors.
#include "gen/host_contract.h"
#include "host/host_main.h"

int main(int argc, char **argv) { return vornak_desktop_main(&kGameHost, argc, argv); }
