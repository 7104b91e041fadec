#pragma once
// A line edit for a secret key with a least length, such as the "Remote control key": a key
// shorter than that is refused where it is typed. While one is being typed the hint label says
// the minimum; leaving the field with it puts back the key the field held before. An empty
// field (no key) is allowed. The guard belongs to the field; GUI thread only.

class QLabel;
class QLineEdit;

// hint: a label beside the field that the guard shows and hides (not owned; may be null).
void guardKeyField(QLineEdit* field, QLabel* hint, int minLength);
// Whether the text is a key the field takes: empty, or at least minLength characters.
bool isAcceptableKey(const class QString& text, int minLength);
