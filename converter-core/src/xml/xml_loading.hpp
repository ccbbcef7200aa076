#pragma once

// libxml2 in this process never reads a file or the network on a document's say: no external
// entity, external DTD or XInclude is ever loaded, whichever code parses and with whatever options.

namespace converter_core {

// Installs, once for the process, an external-entity loader that refuses every load. Any thread
// may call it, any number of times; the engine calls it before it parses XML.
void refuse_external_xml_loads();

}  // namespace converter_core
