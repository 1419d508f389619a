/*
 * Passes the arguments on to runKelvoKonfig and returns its result as the process exit code.
 */
#include "kelvo/KonfigStart.h"

int main(int argc, char** argv)
{
    return runKelvoKonfig(argc, argv);
}
