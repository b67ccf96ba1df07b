#pragma once

// The older store API's puller lives beside the current one.
#include "user_library/pullers/ProductDetailsPuller.h"
