// DTransform composition, inversion, removal of parts, Optimize, and the
// split of a total matrix back into rotation and deformation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/types/DTransform.h"
#include "core/types/tests/MathTestHelpers.h"

using namespace zephTypes;
using zephTypes::testing::Near;
using zephTypes::testing::NearlyEqual;

namespace {

using T = DTransform;

// A named recipe that make applies to a default transform. CombineIsAThenB reads the name too: one
// that starts with "total" marks a total-only sample, so a new sample of that kind must be named
// that way.
struct Sample {
    const char* name;
    std::function<void(DTransform&)> make;
};

// One of each kind of transform, including the total-only state (a shear
// and a mirror), since composition takes a different road for those.
const Sample kSamples[] = {
    {"identity", [](T&) {}},
    {"position", [](T& t) { t.MoveTo({1, -2, 3}); }},
    {"Euler", [](T& t) { t.SetEuler(0.7f, -0.3f, 1.9f); }},
    {"Euler and position", [](T& t) { t.SetEuler(-2.0f, 0.5f, 0.2f), t.MoveTo({0.5f, 4, -1}); }},
    {"quaternion, uniform scale",
     [](T& t) { t.SetQuat(Quaternion::FromAxisAngle(Vector3(0.6f, 0, 0.8f), 2.0f)), t.SetScale(2.5f); }},
    {"scale vector, position", [](T& t) { t.SetScaleNU({0.5f, 2, 3}), t.RotateToTw(0.4f), t.MoveTo({2, 0, 0}); }},
    {"deformation matrix",
     [](T& t) { t.SetDeformationMatrix(Matrix33(1, 0.3f, 0, 0.2f, 1, 0, 0, 0.4f, 2)), t.MoveTo({0, 1, 0}); }},
    {"deformation only", [](T& t) { t.SetScaleNU({1, 3, 0.5f}); }},
    {"total-only shear", [](T& t) { t.SetMatrix(Matrix33(1, 0.5f, 0.2f, -0.3f, 2, 0, 0.1f, 0, 1.5f)), t.MoveTo({-4, 0, 1}); }},
    {"total-only mirror", [](T& t) { t.SetMatrix(Matrix33::Diagonal(1, 1, -1) * Matrix33::RotationY(0.3f)); }},
};

// The origin shows the translation alone, and the other three points are linearly independent
// (determinant -14.5). Two affine maps that agree on these four points therefore agree everywhere.
const Vector3 kPoints[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, -2, 3}, {-3, 4, 1.25f}};

// Builds a fresh transform on each call, so no test sees forms that an earlier one made the sample
// compute.
DTransform Make(const Sample& s)
{
    DTransform t;
    s.make(t);
    return t;
}

// The composed transform maps every point as A then B.
TEST(TransformCompose, CombineIsAThenB)
{
    // Each ordered pair is tried, a sample with itself included, because A then B generally
    // differs from B then A.
    for (const Sample& sa : kSamples) {
        for (const Sample& sb : kSamples) {
            SCOPED_TRACE(::testing::Message() << sa.name << " then " << sb.name);
            const DTransform a = Make(sa), b = Make(sb);
            DTransform c;
            c.Combine(a, b);
            for (const Vector3& p : kPoints)
                EXPECT_TRUE(Near(c.TransformPoint(p), b.TransformPoint(a.TransformPoint(p)), 1e-4f));
            // The parts are combined one by one, except on the total-only road.
            const bool totalOnly = std::string(sa.name).rfind("total", 0) == 0 ||
                                   std::string(sb.name).rfind("total", 0) == 0;
            // On the total-only road the result has a position even if neither operand has one, as
            // with the mirror followed by the identity.
            if (totalOnly)
                EXPECT_TRUE(c.HasPosition());
            else
                EXPECT_EQ(c.HasPosition(), a.HasPosition() || b.HasPosition());
        }
    }
}

// Compose, invert, and compose with the inverse: the identity, within the
// zero test.
TEST(TransformCompose, ComposeThenInvertGivesIdentity)
{
    for (const Sample& sa : kSamples) {
        for (const Sample& sb : kSamples) {
            SCOPED_TRACE(::testing::Message() << sa.name << " then " << sb.name);
            DTransform c;
            c.Combine(Make(sa), Make(sb));

            // The two ways to invert are checked with opposite orders: SetInverse fills a second
            // object that is applied after c, and Invert changes a copy in place that is applied
            // before c. A matrix inverse must work on both sides.
            DTransform inv;
            inv.SetInverse(c);
            DTransform id;
            id.Combine(c, inv);
            EXPECT_TRUE(NearlyEqual(id.GetMatrix(), Matrix33::I));
            EXPECT_TRUE(id.GetPosition().IsZero());

            DTransform inv2 = c;
            inv2.Invert();
            id.Combine(inv2, c);
            EXPECT_TRUE(NearlyEqual(id.GetMatrix(), Matrix33::I));
            EXPECT_TRUE(id.GetPosition().IsZero());
            // Besides the matrix, the round trip of real points is checked: c moves p away and
            // inv2 has to bring it back.
            for (const Vector3& p : kPoints)
                EXPECT_TRUE(Near(inv2.TransformPoint(c.TransformPoint(p)), p, 1e-4f));
        }
    }
}

TEST(TransformCompose, WorkedExamples)
{
    // A's position is rotated by B.
    DTransform a, b, c;
    // A moves the origin to (1, 0, 0); the quarter turn of B about the y axis then carries that to
    // (0, 0, -1). If A's position were not rotated, the result would stay at (1, 0, 0).
    a.MoveTo(Vector3(1, 0, 0));
    b.RotateToAz(HALF_PI_F);
    c.Combine(a, b);
    EXPECT_TRUE(Near(c.TransformPoint(Vector3::Z), Vector3(0, 0, -1), 1e-7f));

    // An identity local gives the parent, an identity parent the local; the
    // rotation comes back as a rotation matrix.
    DTransform parent, local, id, w;
    parent.SetEuler(0.3f, 0.2f, 0.1f);
    parent.MoveTo(Vector3(1, 2, 3));
    local.SetQuat(Quaternion::RotationZ(0.5f));
    w.Combine(id, parent);
    // A tolerance of 0 asks for the parent's matrix unchanged: combining with an identity must
    // bring in no rounding.
    EXPECT_TRUE(Near(w.GetTotalMatrix(), parent.GetTotalMatrix(), 0));
    EXPECT_EQ(w.GetPosition(), parent.GetPosition());
    w.Combine(local, id);
    EXPECT_EQ(w.GetFlags() & T::TF_ROT_FORMS, uint32_t(T::TF_ROTMATRIX_VALID));
    EXPECT_FALSE(w.HasPosition());
    EXPECT_TRUE(Near(w.GetRotationMatrix(), Matrix33::RotationZ(0.5f), 1e-6f));

    // Inverse of position and rotation.
    DTransform r;
    r.RotateToEl(0.5f);
    r.MoveTo(Vector3(0, 0, 2));
    // The inverse undoes the move before the turn, so the old position (0, 0, 2) lands on the
    // origin and the angle about x goes from 0.5 to -0.5.
    r.Invert();
    EXPECT_TRUE(Near(r.TransformPoint(Vector3(0, 0, 2)), Vector3::Z, 1e-7f));
    EXPECT_TRUE(Near(r.GetRotationMatrix(), Matrix33::RotationX(-0.5f), 1e-7f));
}

TEST(TransformCompose, CombineIntoAnOperand)
{
    for (const Sample& sa : kSamples) {
        for (const Sample& sb : kSamples) {
            SCOPED_TRACE(::testing::Message() << sa.name << " then " << sb.name);
            const DTransform a = Make(sa), b = Make(sb);
            // The reference goes into a third object first. The calls below write into one of
            // their own operands, so Combine must have read what it needs from both before it
            // overwrites any part.
            DTransform expected;
            expected.Combine(a, b);
            DTransform left = a, right = b;
            left.Combine(left, b);
            right.Combine(a, right);
            for (const Vector3& p : kPoints) {
                EXPECT_TRUE(Near(left.TransformPoint(p), expected.TransformPoint(p), 1e-5f));
                EXPECT_TRUE(Near(right.TransformPoint(p), expected.TransformPoint(p), 1e-5f));
            }
            DTransform self = a;
            // The same rule for SetInverse with its own object as the source: the parts have to be
            // read before they are replaced.
            self.SetInverse(self);
            for (const Vector3& p : kPoints)
                EXPECT_TRUE(Near(self.TransformPoint(a.TransformPoint(p)), p, 1e-4f));
        }
    }
}

TEST(TransformCompose, MirroredBit)
{
    DTransform m, r, c;
    m.SetScaleNU(Vector3(1, 1, -1));
    // The bit works like a sign. One operand with false gives false, as in m then r; two of them
    // cancel, so m then m gives true. Inverting keeps the bit as it is.
    m._SetLeftHanded(false);
    r.RotateToAz(0.3f);
    c.Combine(m, r);
    EXPECT_FALSE(c.IsLeftHanded());
    c.Combine(m, m);
    EXPECT_TRUE(c.IsLeftHanded());
    c.Invert();
    EXPECT_TRUE(c.IsLeftHanded());
    DTransform i;
    i.SetInverse(m);
    EXPECT_FALSE(i.IsLeftHanded());
    // SetInverse of a transform without parts is the identity, not mirrored.
    DTransform none;
    none._SetLeftHanded(false);
    i.SetInverse(none);
    EXPECT_TRUE(i.IsIdentity());
    EXPECT_TRUE(i.IsLeftHanded());

    // Optimize finds the reflection from T itself.
    DTransform o;
    o.SetMatrix(Matrix33::Diagonal(-1, 1, 1));
    o.Optimize();
    EXPECT_FALSE(o.IsLeftHanded());
    // The bit is still false from the reflection before, so this shows that Optimize also sets it
    // back to true for a plain rotation.
    o.SetMatrix(Matrix33::RotationX(1));
    o.Optimize();
    EXPECT_TRUE(o.IsLeftHanded());
}

TEST(TransformCompose, PartialCombines)
{
    DTransform a, b;
    a.SetEuler(0.2f, 0, 0);
    a.MoveTo(Vector3(1, 0, 0));
    a.SetScale(2);
    b.RotateToAz(HALF_PI_F);
    b.MoveTo(Vector3(0, 5, 0));

    DTransform c;
    c.SetEuler(0, 0.4f, 0);
    // The quarter turn of b carries a's position (1, 0, 0) to (0, 0, -1), and adding b's own (0,
    // 5, 0) gives (0, 5, -1). The scale and rotation of a do not act on its own position.
    c.CombinePosition(a, b);
    EXPECT_TRUE(Near(c.GetPosition(), Vector3(0, 5, -1), 1e-6f));
    EXPECT_TRUE(Near(c.GetRotationMatrix(), Matrix33::RotationX(0.4f), 0)); // untouched

    DTransform d;
    d.MoveTo(Vector3(9, 9, 9));
    // Both turns are about the y axis, so their angles simply add up. The position (9, 9, 9) set
    // before must survive, as this call replaces the rotation alone.
    d.CombineRotation(a, b);
    EXPECT_TRUE(Near(d.GetRotationMatrix(), Matrix33::RotationY(0.2f + HALF_PI_F), 1e-6f));
    EXPECT_EQ(d.GetPosition(), Vector3(9, 9, 9));
    // Just a has a deformation, the uniform scale 2, and the rotation of b must not leak into the
    // result.
    d.CombineDeformation(a, b);
    EXPECT_TRUE(Near(d.GetDeformationMatrix(), Matrix33::Diagonal(2, 2, 2), 1e-6f));

    // Recombined only when an input changed since.
    DTransform e;
    const DTransform x = a, y = b;
    e.CombineOptimized(x, y); // e is older than x and y: combined
    const uint32_t first = e.LastChange();
    EXPECT_TRUE(Near(e.TransformPoint(Vector3::Z), b.TransformPoint(a.TransformPoint(Vector3::Z)), 1e-6f));
    // Neither input has changed since the first call, so the combination is skipped; the unchanged
    // stamp of e is what shows it.
    e.CombineOptimized(x, y);
    EXPECT_EQ(e.LastChange(), first);
    DTransform z = y;
    // Moving the copy makes one input newer than e, and a single newer input is enough to combine
    // again.
    z.MoveByX(1);
    e.CombineOptimized(x, z);
    EXPECT_NE(e.LastChange(), first);
}

TEST(TransformCompose, SplitOfATotalMatrix)
{
    const Matrix33 r = Matrix33::FromEuler(0.3f, 0.2f, -0.4f);
    // The last row, (0, 0.25, 2), has length 2.0155644. Divided by that it becomes the last row of
    // the expected rotation, (0, 0.124, 0.992), and the length itself is the last entry of the
    // expected deformation.
    const Matrix33 shear(1, 0.5f, 0, 0, 1, 0, 0, 0.25f, 2);
    const Matrix33 mirror = Matrix33::Diagonal(1, -1, 1) * r;
    const struct {
        const char* name;
        Matrix33 t;
        // The deformation is applied first and the rotation second, so t equals deformation *
        // rotation. With Diagonal(1, 2, 3) * r the rows of r are scaled by 1, 2 and 3, and
        // dividing each row by its length gives r back.
        Matrix33 rotation, deformation;
        bool hasDeformation, nonUniform;
        // The one flag expected among the three deformation forms, or 0 for none. A uniform or
        // per-axis scale gets the compact form; the mirrored rotation needs the full matrix form
        // although its deformation is diagonal.
        uint32_t defForm;
    } cases[] = {
        {"rotation", r, r, Matrix33::I, false, false, 0},
        {"uniform scale", Matrix33::Diagonal(2, 2, 2), Matrix33::I, Matrix33::Diagonal(2, 2, 2), true, false,
         T::TF_SCALE_VALID},
        {"scale vector", Matrix33::Diagonal(1, 2, 3), Matrix33::I, Matrix33::Diagonal(1, 2, 3), true, true,
         T::TF_SCALENU_VALID},
        {"scaled and rotated", Matrix33::Diagonal(1, 2, 3) * r, r, Matrix33::Diagonal(1, 2, 3), true, true,
         T::TF_SCALENU_VALID},
        {"uniformly scaled rotation", r * 0.5f, r, Matrix33::Diagonal(0.5f, 0.5f, 0.5f), true, false,
         T::TF_SCALE_VALID},
        // Shear: the direction is T's row 2 normalised, D = T * R^T.
        // (numpy: up = (row 2 x row 0) normalised, right = up x direction)
        {"shear", shear,
         Matrix33(0.89580643f, 0.44101238f, -0.05512655f, -0.44444445f, 0.8888889f, -0.11111111f, 0, 0.12403473f,
                  0.99227786f),
         Matrix33(1.1163126f, 0, 0.06201737f, 0.44101238f, 0.8888889f, 0.12403473f, 0, 0, 2.0155644f), true, true,
         T::TF_DEFMATRIX_VALID},
        // A reflection goes into D; R stays a rotation.
        {"mirrored rotation", mirror, r, Matrix33::Diagonal(1, -1, 1), true, true, T::TF_DEFMATRIX_VALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DTransform t;
        t.SetMatrix(c.t);
        t.MoveTo(Vector3(1, 2, 3));
        // Taken after the last setter, so that a later change could come just from the getter
        // below.
        const uint32_t stamp = t.LastChange();
        // Asking for the rotation makes the transform split its total matrix, so the flags below
        // are read after it. The total itself must stay valid and equal to the input bit for bit,
        // which is why it is compared without a tolerance.
        const Matrix33 rot = t.GetRotationMatrix();
        EXPECT_FALSE(t.HasChangedSince(stamp)); // a split stamps nothing
        EXPECT_TRUE(t.GetFlags() & T::TF_TOTAL_VALID);
        EXPECT_EQ(t.GetTotalMatrix(), c.t);
        EXPECT_TRUE(Near(rot, c.rotation, 2e-6f));
        // The rotation must be a proper one even for the mirror row, where the reflection has to
        // end up in the deformation.
        EXPECT_TRUE(rot.RowsOrthogonal() && rot.RowsUnit() && rot.IsNotReflection());
        EXPECT_EQ(t.HasDeformation(), c.hasDeformation);
        EXPECT_EQ(t.HasNUDeform(), c.nonUniform);
        // The mask keeps the three deformation bits, and the exact comparison also fails if a
        // second form is marked valid.
        EXPECT_EQ(t.GetFlags() & (T::TF_SCALE_VALID | T::TF_SCALENU_VALID | T::TF_DEFMATRIX_VALID), c.defForm);
        if (c.hasDeformation) {
            EXPECT_TRUE(Near(t.GetDeformationMatrix(), c.deformation, 2e-6f));
            EXPECT_TRUE(Near(t.GetDeformationMatrix() * rot, c.t, 2e-6f));
        }
        // The split forms rebuild the same mapping.
        DTransform rebuilt;
        // Going back through the public setters shows that the two parts carry the whole matrix,
        // with nothing left behind in the total.
        rebuilt.SetRotationMatrix(t.GetRotationMatrix());
        if (t.HasDeformation())
            rebuilt.SetDeformationMatrix(t.GetDeformationMatrix());
        EXPECT_TRUE(Near(rebuilt.GetTotalMatrix(), c.t, 2e-6f));
    }
}

TEST(TransformCompose, ResetParts)
{
    // Total-only 2 * Ry(0.5): dropping the deformation leaves Ry(0.5), and the
    // inverse is that of the rotation alone.
    DTransform t;
    t.SetMatrix(Matrix33::RotationY(0.5f) * 2.0f);
    t.ResetDeformation();
    EXPECT_FALSE(t.HasDeformation());
    EXPECT_TRUE(Near(t.GetRotationMatrix(), Matrix33::RotationY(0.5f), 1e-7f));
    EXPECT_TRUE(Near(t.GetInverseMatrix(), Matrix33::RotationY(-0.5f), 1e-6f));

    // A total-only rotation loses nothing and stamps nothing.
    DTransform r;
    r.SetMatrix(Matrix33::RotationX(0.2f));
    // Called for its effect: it makes the inverse valid, so the flag check below can show that a
    // reset with nothing to remove keeps it.
    r.GetInverseMatrix();
    const uint32_t stamp = r.LastChange();
    r.ResetDeformation();
    EXPECT_FALSE(r.HasChangedSince(stamp));
    EXPECT_TRUE(r.GetFlags() & T::TF_INVERSE_VALID);
    EXPECT_EQ(r.GetRotationMatrix(), Matrix33::RotationX(0.2f));

    const struct {
        const char* name;
        Matrix33 t;
        // The shear row counts as deformation as a whole: dropping the deformation leaves no
        // rotation, and dropping the rotation leaves the matrix as it was. The scaled rows come
        // apart cleanly, so RotationZ(0.3f) * 3 keeps its turn in one case and Diagonal(3, 3, 3)
        // in the other.
        bool rotationAfterResetDeformation;
        Matrix33 afterResetRotation; // T once the rotation is gone
        bool deformationAfterResetRotation;
    } cases[] = {
        {"shear", Matrix33(1, 0.5f, 0, 0, 1, 0, 0, 0, 1), false, Matrix33(1, 0.5f, 0, 0, 1, 0, 0, 0, 1), true},
        {"scaled rotation", Matrix33::RotationZ(0.3f) * 3.0f, true, Matrix33::Diagonal(3, 3, 3), true},
        {"scale vector", Matrix33::Diagonal(2, 1, 4) * Matrix33::RotationZ(0.3f), true, Matrix33::Diagonal(2, 1, 4),
         true},
        {"rotation", Matrix33::RotationZ(0.3f), true, Matrix33::I, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DTransform d;
        d.SetMatrix(c.t);
        d.MoveTo(Vector3(1, 1, 1));
        d.ResetDeformation();
        EXPECT_FALSE(d.HasDeformation());
        EXPECT_EQ(d.HasRotation(), c.rotationAfterResetDeformation);
        EXPECT_TRUE(d.GetRotationMatrix().RowsUnit());
        EXPECT_EQ(d.GetPosition(), Vector3(1, 1, 1));

        // A second transform from the same matrix, because d has already lost its deformation.
        DTransform q;
        q.SetMatrix(c.t);
        q.ResetRotation();
        EXPECT_FALSE(q.HasRotation());
        EXPECT_EQ(q.HasDeformation(), c.deformationAfterResetRotation);
        EXPECT_TRUE(Near(q.GetTotalMatrix(), c.afterResetRotation, 2e-6f));
    }

    DTransform m;
    m.SetEuler(1, 2, 3);
    m.SetScale(2);
    m.MoveTo(Vector3(4, 5, 6));
    // Rotation and scale go but the position stays, so (1, 0, 0) is just moved by (4, 5, 6) to (5,
    // 5, 6).
    m.ResetMatrix();
    EXPECT_FALSE(m.HasRotation() || m.HasDeformation());
    EXPECT_EQ(m.TransformPoint(Vector3(1, 0, 0)), Vector3(5, 5, 6));
}

TEST(TransformCompose, Optimize)
{
    // The length of the position decides: (0.0009, 0.0004, 0) is about 0.000985 long and is
    // dropped, while 0.002 is kept.
    const struct {
        Vector3 position;
        bool kept;
    } positions[] = {{{0.0001f, 0, 0}, false}, {{0.002f, 0, 0}, true}, {{0.0009f, 0.0004f, 0}, false}};
    for (const auto& c : positions) {
        DTransform t;
        t.MoveTo(c.position);
        t.Optimize();
        EXPECT_EQ(t.HasPosition(), c.kept);
        EXPECT_EQ(t.GetPosition(), c.kept ? c.position : Vector3::Z);
    }

    // A deformation that is no longer one goes away; tiny entries become 0.
    DTransform d;
    // The two entries of 1e-6 are compared exactly afterwards, so Optimize has to write real zeros
    // there. In the position just the small y is cleared; 1 and 2 stay.
    d.SetMatrix(Matrix33(1, 1e-6f, 0, -1e-6f, 1, 0, 0, 0, 1));
    d.MoveTo(Vector3(1, 1e-6f, 2));
    d.Optimize();
    EXPECT_FALSE(d.HasDeformation());
    EXPECT_EQ(d.GetRotationMatrix(), Matrix33::I);
    EXPECT_EQ(d.GetPosition(), Vector3(1, 0, 2));
    DTransform s;
    // The opposite case: a scale of 2 is a real deformation, and Optimize must not drop it.
    s.SetScale(2);
    s.Optimize();
    EXPECT_TRUE(s.HasDeformation());
}

} // namespace
