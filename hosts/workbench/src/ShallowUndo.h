// Undo records for changes whose extent only the plug-in knows (a drop) or that the host makes
// itself (a paste): the state of the one object concerned is kept before the change, shallowly
// (its members and its items' values and flags, not their subtrees), so a step costs in
// proportion to that object, never to the document.
#pragma once

#include "navdovhost/Edit.h"

#include <memory>
#include <string>
#include <vector>

namespace workbench {

class CShallowUndo final : public navdovhost::CUndo {
public:
    // Records the state of the objects the change may touch (their order is kept).
    explicit CShallowUndo(const std::vector<CDovXMLObj*>& touched);
    ~CShallowUndo() override;
    CShallowUndo(const CShallowUndo&) = delete;
    CShallowUndo& operator=(const CShallowUndo&) = delete;

    // After the change: whether anything recorded differs now.
    bool Changed() const;
    navdovhost::Result Undo(navdovhost::CDocument& document) override;

private:
    struct CState;
    std::vector<std::unique_ptr<CState>> states;
    // Members added by the change and taken out by Undo, owned here afterwards.
    std::vector<std::unique_ptr<CDovXMLObj>> detached;
};

} // namespace workbench
