#include "run.h"

int main(int argc, char** argv) { return qlx::RealMain(argc, argv); }
