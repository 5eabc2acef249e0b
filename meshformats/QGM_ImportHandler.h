// The context object of one import batch: the parts workspace creates one before it imports
// the entries of a file import list, hands it to the importer of each entry and frees it when
// the batch is done, also after a failed import.
#pragma once

#include "foundation/Object.h"

class TQGM_ImportHandler : public TObject {};
