#include "pager/pager.h"
#include "startup/arguments.h"

int main(int argc, char** argv) {
    leaf::ArgumentList arguments = leaf::expand_arguments(argc, argv);
    leaf::pager_main(arguments.count, arguments.vector);
}
