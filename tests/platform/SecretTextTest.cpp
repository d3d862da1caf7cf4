// Wiping a secret writes only to a buffer that nothing else holds: a text shared with
// another holder, or one that lives in the program's read-only data, is let go untouched.

#include "platform/SecretText.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretTextTest, AWipeEmptiesTheTextAndLeavesEveryOtherHolderAlone) {
    // The sole holder: its own buffer, wiped and freed.
    QString own = UnsharedCopy(QStringLiteral("s3cret-pass"));
    ASSERT_TRUE(own.isDetached());
    WipeSecret(own);
    EXPECT_TRUE(own.isEmpty());

    // A buffer shared with another holder: that holder keeps its text.
    QString field = UnsharedCopy(QStringLiteral("s3cret-pass"));
    QString taken = field;
    WipeSecret(taken);
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_EQ(field, QStringLiteral("s3cret-pass"));

    // The program's read-only data: writing there would crash.
    QString literal = QStringLiteral("s3cret-pass");
    WipeSecret(literal);
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(QStringLiteral("s3cret-pass").size(), 11);

    // The same for bytes, as the request worker holds them.
    QByteArray bytes = QByteArray("user:s3cret-pass").left(16);
    const QByteArray other = bytes;
    WipeSecret(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(other, "user:s3cret-pass");
    QByteArray rawLiteral = QByteArrayLiteral("s3cret-pass");
    WipeSecret(rawLiteral);
    EXPECT_TRUE(rawLiteral.isEmpty());
}

TEST(SecretTextTest, AnUnsharedCopyIsItsOwnBuffer) {
    const QString field = UnsharedCopy(QStringLiteral("pässwörd"));
    const QString copy = UnsharedCopy(field);
    EXPECT_EQ(copy, field);
    EXPECT_NE(copy.constData(), field.constData());
    EXPECT_TRUE(copy.isDetached());
}

} // namespace
