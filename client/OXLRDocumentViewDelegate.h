#ifndef CLIENT_OXLRDOCUMENTVIEWDELEGATE_H
#define CLIENT_OXLRDOCUMENTVIEWDELEGATE_H

#include <boost/shared_ptr.hpp>
#include <Eigen/Core>

class OXLRDocumentView;

// What the document view reports back to its owner: taps and long presses on
// a page, moves to another page, and attempts to go past either end of the
// document. The view holds its delegate weakly and calls it on the main thread.
class OXLRDocumentViewDelegate {
public:
    virtual ~OXLRDocumentViewDelegate();

    virtual void onPageTap(const boost::shared_ptr<OXLRDocumentView>& view, const Eigen::Vector2f& documentPoint) = 0;
    virtual void onPageLongTap(const boost::shared_ptr<OXLRDocumentView>& view,
                               const Eigen::Vector2f& documentPoint) = 0;
    virtual void onScrollToPage(const boost::shared_ptr<OXLRDocumentView>& view, int pageIndex) = 0;
    virtual void onScrollBeyondLastPage(const boost::shared_ptr<OXLRDocumentView>& view) = 0;
    virtual void onScrollBeforeFirstPage(const boost::shared_ptr<OXLRDocumentView>& view) = 0;
};

#endif
