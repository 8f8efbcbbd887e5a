// The program's entry on Linux: GTK needs no start-up work before the steps.
#include "Program.h"

int main() { return selvara::RunProgram(); }
