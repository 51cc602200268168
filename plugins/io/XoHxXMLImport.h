// XML scene files (".xml", ".hxxml"): a small scene language under a root
// element "Skylume" that places objects, rooms, cameras and lights, gives
// them positions, rotations, scales, colours and properties, and pulls in
// models found by name along the scene service's "Path" (the model-file
// index). Scene files keep the authoring tools' axes, with z up; the
// toolkit's up is y, so the second and third numbers of every vector change
// places on reading: (x, y, z) in the file is (x, z, y) in the scene.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/StrongPtr.h"
#include "core/stream/XoImportExport.h"
#include "plugins/io/IOErrors.h"

class TiXmlElement;
class TiXmlNode;
class XoEntity;
class XoGroup;

ZEPH_CLASS_DESC(XoHxXMLImport)

class XoHxXMLImport : public Xo3DImport {
    ZEPH_DECLARE_CLASS(XoHxXMLImport)

    // Deeper nesting of elements is refused: the parser and the walk take
    // one level of the stack per element, and models loaded from the file
    // continue the count.
    static constexpr int32_t kMaxDepth = 1024;

    XoHxXMLImport();
    ~XoHxXMLImport() override;
    ZEPHIO_ERROR_TEXTS

protected:
    bool DoImport(const char* url) override;

private:
    bool ProcessChildren(const TiXmlElement* element, XoEntity* parent, XoGroup* lights);
    bool ProcessNode(const TiXmlNode* node, XoEntity* parent, XoGroup* lights);
    bool ProcessElement(const TiXmlElement* element, XoEntity* parent, XoGroup* lights);

    bool Object(const TiXmlElement* element, XoGroup* parent, XoGroup* lights);
    bool Room(const TiXmlElement* element, XoGroup* parent);
    bool Camera(const TiXmlElement* element, XoGroup* parent, XoGroup* lights);
    bool Light(const TiXmlElement* element, XoGroup* parent, XoGroup* lights);
    bool Model(const TiXmlElement* element, XoGroup* parent, bool geometry, bool library);
    bool Prop(const TiXmlElement* element, XoEntity* parent);
    bool Position(const TiXmlElement* element, XoEntity* entity);
    bool Rotation(const TiXmlElement* element, XoEntity* entity);
    bool Scale(const TiXmlElement* element, XoEntity* entity);
    bool Color(const TiXmlElement* element, XoEntity* light);

    // The group the file's top-level elements go to, during an import.
    StrongPtr<XoGroup> current_root_;
};
