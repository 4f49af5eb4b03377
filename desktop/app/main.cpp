// The desktop program Quillary.
#include "run_app.hpp"

int main(int argc, char** argv) { return quillary::desktop::run_app(argc, argv); }
