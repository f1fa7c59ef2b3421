#pragma once

// The layer's own sources include it under its short name.
#include "document_layer/xml_support.hpp"
