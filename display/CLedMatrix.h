#pragma once
// The LED matrix output. Its settings are kept by the main window; the matrix itself is not
// driven yet. Owned by the main window. GUI thread only.

class CAppFolders;

class CLedMatrix
{
public:
    // folders: the main window's (not owned).
    explicit CLedMatrix(CAppFolders* folders) : folders(folders) {}
    CLedMatrix(const CLedMatrix&) = delete;
    CLedMatrix& operator=(const CLedMatrix&) = delete;

private:
    CAppFolders* folders;
};
