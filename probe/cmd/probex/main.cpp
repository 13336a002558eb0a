/*
 * Hands the process arguments to the command-line library and returns its result as the exit
 * status.
 */
#include "internal/cli/root.hpp"

int main(int argc, char** argv) { return probex::cli::Main(argc, argv); }
