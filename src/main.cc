// The program's entry point, which hands the command line to the run.
#include "run.h"

int main(int argc, char** argv) { return qlx::RealMain(argc, argv); }
