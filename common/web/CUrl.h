#pragma once
// A parsed URL held decoded: scheme, host, port, directory path, file, query pairs and
// fragment. Every text parses to some URL. A plain value; not locked, one thread at a time.

#include "common/base/CString.h"
#include "common/web/CTypeValueList.h"

class CUrl
{
public:
    // An empty text leaves every part empty, the path included.
    CUrl(const CString& text = CString());
    // Parses whenever the pointer is not null, so "" gives the path "/".
    CUrl(const char* text);
    CUrl(const CUrl& other);
    CUrl& operator=(const CUrl& other);
    virtual ~CUrl();

    void Clear();
    // Always true.
    bool Parse(const CString& text);
    CString GetHost() const { return host; }
    // The path, file and query as they follow the method in a request line.
    CString GetRequestTarget() const;
    CString toString(bool withQueryAndFragment) const;

    CTypeValueList query; // "=" and "&", percent coding, not quoted
    CString scheme;
    CString host;
    CString path; // "/" + each directory segment + "/"
    CString file;
    CString fragment;
    int port;

private:
    CString EncodedDirectories() const;
    CString QueryText() const;
};
