#include "sim/movement.h"
