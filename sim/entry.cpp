// Process entry of a model program.
#include "main.h"

int main(int argc, char **argv) { return kel_main(argc, argv); }
