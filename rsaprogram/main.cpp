/*
 * Runs the program in-process and returns runKelvoPerformRsa's exit code unchanged.
 */
#include "rsaprogram/PerformRsaStart.h"

int main(int argc, char** argv)
{
    return runKelvoPerformRsa(argc, argv);
}
