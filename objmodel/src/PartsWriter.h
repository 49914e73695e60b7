// The save of a whole element, in parts on worker threads when the element is large.
#pragma once

#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"

namespace objmodel::detail {

// Writes the object's element into the file, byte for byte as its WriteXML does: a large tree
// of the model's own classes in parts on up to `threads` threads (0: as the processors allow,
// 1: none), anything else through WriteXML on the calling thread. The file's Error() gives the
// result. Throws std::bad_alloc, and whatever an object's own WriteXML throws; the threads have
// ended by then.
void WriteElement(CDovXMLOutFile& file, const CDovXMLObj& object, unsigned threads);

} // namespace objmodel::detail
