/*
 * Defines the delegate's virtual destructor out of line; it has nothing to release.
 */
#include "client/OXLRDocumentViewDelegate.h"

OXLRDocumentViewDelegate::~OXLRDocumentViewDelegate() {}
