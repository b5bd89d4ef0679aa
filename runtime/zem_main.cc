// zem, the runtime main executable: everything happens in the front end.
#include "runtime/front_end.h"

int main(int argc, char** argv, char** env) {
  return run_front_end(argc, argv, env);
}
