// The program's entry point, which hands the command line to the run.
#include "real_main.h"

int main(int argc, char** argv) { return qlx::RealMain(argc, argv); }
