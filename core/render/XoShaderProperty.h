// XoShaderProperty: the render property that binds a shader program with an
// ordered list of four-float parameters; the render device binds the
// program and sets parameter i as the program's local parameter i. Folding
// keeps the earlier program and adds only the parameters the earlier
// property does not have.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoShaderProgram.h"

struct param_t {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

ZEPH_CLASS_DESC(XoShaderProperty)

class ZEPH_EXPORT XoShaderProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoShaderProperty)

    // Not the class id.
    static constexpr uint32_t kDataChunk = 0x8B5EE21A;

    XoShaderProperty() = default;
    explicit XoShaderProperty(const XoShaderProperty* other);

    XoRenderProperty* Clone() const override { return new XoShaderProperty(this); }
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    // Reading the data chunk replaces the parameters held.
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    XoShaderProgram* GetShaderProgram() const { return program_.get(); }
    void SetShaderProgram(XoShaderProgram* program);

    int32_t GetParameterCount() const { return static_cast<int32_t>(params_.size()); }
    // Parameter i; a zero parameter outside the list.
    param_t GetParameterNo(int32_t i) const;
    // Entry i for the caller to fill, the list growing to i + 1 entries
    // (new entries are zero). A negative index gives a spare entry that is
    // no parameter.
    param_t& GetParameterRef(int32_t i);
    param_t& SetParameter(int32_t i, const param_t& value);
    param_t& AddParameter(const param_t& value);
    // Grows (zero entries) or shrinks the list; the change stamp stays.
    void SetParameterCount(int32_t n);

private:
    std::vector<param_t> params_;
    StrongPtr<XoShaderProgram> program_;
    param_t spare_;
};
