#include "wavelark/base/numeric.hpp"
