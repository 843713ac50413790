/*
 * Hands the arguments, executable path and standard streams to Run, whose result is the exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "front_end/run.hpp"
#include "platform/file_names.hpp"

int main(int argc, char** argv) {
    // With argc 0 there is no program name to skip.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dotwright::front_end::Run(args, dotwright::platform::ExecutablePath(), std::cout, std::cerr, std::cin);
}
