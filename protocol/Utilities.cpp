#include "protocol/Utilities.h"
