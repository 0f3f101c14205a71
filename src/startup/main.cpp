/*
 * Hands the command line to expand_arguments; if that returns, the status is 0.
 */
#include "startup/arguments.h"

int main(int argc, char** argv) {
    leaf::expand_arguments(argc, argv);
}
