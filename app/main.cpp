// plotmark: the field computer program.
#include <string>
#include <vector>

#include "app/shell/plotmark_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunPlotmark(arguments);
}
