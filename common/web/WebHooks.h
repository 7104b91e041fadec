#pragma once
// Fills the seams through which the libraries below reach the HTTP client and the mail client:
// the interpreter's sendMail and the picture download of row sets. The programs call it once
// at start, before other threads run.

void RegisterWebHooks();
