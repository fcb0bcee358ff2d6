/*
 * Hands the command line to runApplication and returns its exit status.
 */
#include "appmain.h"

int main(int argc, char** argv) {
    return servoprog::runApplication(argc, argv);
}
