/*
 * Shows a document as a row of three page views (left, centre, right) set one view width plus a
 * gap apart, and moves the whole row sideways while the centre page keeps its own zoom and scroll.
 * Touches go through a gesture chain whose handlers split each drag between the centre page's
 * scroll and the row, change the zoom, or start one of the timed animations (page turn, centring,
 * zoom) that update() advances according to m_state. When a turn ends, setPageIndex re-pages the
 * row by rotating the existing page views instead of building new ones, then tells the delegate.
 * After each move the gesture bases (pan reference, pan offset, scale base) are synced, so the
 * next drag or pinch carries on from where the page stands. m_pageCalls counts page calls, so a
 * turn that ends after another call gives way to it.
 */
#include "client/OXLRDocumentView.h"

#include "backend/oxlr/core/Page.h"
#include "client/OXLRDocumentViewDelegate.h"
#include "client/OXLRMemoryMapped.h"
#include "client/OXLRPageView.h"
#include "oxengine/input/GestureChain.h"
#include "oxengine/input/InputEvent.h"
#include "oxengine/input/LongPressGesture.h"
#include "oxengine/input/PanGesture.h"
#include "oxengine/input/ScaleGesture.h"
#include "oxengine/input/SwipeGesture.h"
#include "oxengine/input/TapGesture.h"
#include "oxengine/math/Rect.h"
#include "oxengine/renderer/NodeGeometry.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/util/Log.h"

#include <boost/make_shared.hpp>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <exception>

namespace input = oxengine::input;
namespace renderer = oxengine::renderer;
namespace pt = boost::posix_time;

namespace {

// The gap between neighbouring pages of the row; a turn slides the row by the view width plus this
// gap, so the neighbour ends exactly where the centre page stood.
const float kPageGap = 20.f;
// While zoomed in, a swipe turns the page only once the row itself has been pulled more than this
// far in the swipe's direction.
const float kZoomedSwipeDistance = 40.f;
// Bounds of the zoom a pinch may set; once the fingers lift, p_animateToCenter springs any zoom
// outside 1 to the largest resting zoom back into that range.
const float kMinPinchZoom = 0.5f;
const float kMaxPinchZoom = 10.f;
// The inertia drag grows with the square of the speed: at speed 10 it is 0.005 * 100 = 0.5, so the
// next step moves 9.5.
const float kInertiaDragFactor = 0.005f;
// The glide stops once the drag's squared length is at most this, that is once 0.000025 * speed^4
// <= 0.001, a speed of about 2.5 or less.
const float kInertiaStop = 0.001f;
// Every animation of the view (turns, centring and zoom) lasts 0.4 s.
const pt::time_duration kAnimationDuration = pt::microseconds(400000);

// Identity with x and y in the last column, so the matrix moves points by v and leaves z alone.
Eigen::Matrix4f translation(const Eigen::Vector2f& v)
{
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m(0, 3) = v.x();
    m(1, 3) = v.y();
    return m;
}

// Maps a point given in the frame that transform maps into back through the inverse, at z = 0,
// answering x and y; transform must be invertible.
Eigen::Vector2f unproject(const Eigen::Matrix4f& transform, const Eigen::Vector2f& point)
{
    const Eigen::Vector4f p = transform.inverse() * Eigen::Vector4f(point.x(), point.y(), 0.f, 1.f);
    return Eigen::Vector2f(p.x(), p.y());
}

// How far the window, from low to high along one axis, must move up that axis
// to lie inside content at least as long as itself; content shorter than the
// window is left to the centring. Measured from the edges, not from the
// overlap: a point tapped beside a narrow page puts the window clear of the
// content across, and the overlap would then be empty along both axes.
float shiftIntoContent(float low, float high, float contentLow, float contentHigh)
{
    // Example: window 0..100 and content 20..300 answers 20, which moves the window to 20..120;
    // content 0..50 is shorter than the window and answers 0.
    if (contentHigh - contentLow < high - low)
        return 0.f;
    if (low < contentLow)
        return contentLow - low;
    if (high > contentHigh)
        return contentHigh - high;
    return 0.f;
}

// Content smaller than the view along an axis cannot cover it. Moving the
// window by the uncovered amount would push part of the content out of view,
// and the edge keeping would move it again at the next pinch or glide; centred,
// the content is shown whole and the edge keeping leaves it where it is.
void centreContentSmallerThanView(const oxengine::math::Rect& content, const Eigen::Vector2f& viewSize,
                                  Eigen::Vector2f& target)
{
    // centring is the value that brings the content's centre to half the view size: a view 1000
    // wide with content from 300 to 500 (centre 400) gives 100 along x.
    const Eigen::Vector2f contentCentre((content.left + content.right) / 2.f, (content.bottom + content.top) / 2.f);
    const Eigen::Vector2f centring = viewSize / 2.f - contentCentre;
    if (content.width() < viewSize.x())
        target.x() = centring.x();
    if (content.height() < viewSize.y())
        target.y() = centring.y();
}

} // namespace

// A page index of -1 marks that no row has been built yet; setPageIndex then builds one instead of
// shifting.
OXLRDocumentView::OXLRDocumentView(renderer::Renderer* renderer, const Eigen::Vector3f& size)
    : CompositeNode(renderer, size)
    , m_layoutSize(Eigen::Vector2f::Zero())
    , m_pageIndex(-1)
    , m_scaleGesture(boost::make_shared<input::ScaleGesture>())
    , m_panGesture(boost::make_shared<input::PanGesture>())
    , m_swipeGesture(boost::make_shared<input::SwipeGesture>())
    , m_longPressGesture(boost::make_shared<input::LongPressGesture>())
    , m_doubleTapGesture(boost::make_shared<input::TapGesture>())
    , m_singleTapGesture(boost::make_shared<input::TapGesture>())
    , m_panReference(Eigen::Vector2f::Zero())
    , m_documentScroll(Eigen::Vector2f::Zero())
    , m_state(STATE_IDLE)
    , m_inertiaVelocity(Eigen::Vector2f::Zero())
    , m_pagesPerView(1)
{
    setName("OXLRDocumentView");
    setCullingEnabled(false);
    // The chain must exist before p_wireGestures adds the gestures to it.
    m_gestureChain = boost::make_shared<input::GestureChain>();
    p_wireGestures();
}

OXLRDocumentView::~OXLRDocumentView()
{
    OX_LOG_DEBUG("Destroying document view.");
    // Every handler of the animation reaches back into this view; it must
    // not do so half destroyed.
    p_dropAnimation();
}

// Adds the gestures to the chain and makes pan and swipe depend on the scale gesture, and the
// single tap on the double tap, each through p_isGestureActive; the handlers are bound at the end.
void OXLRDocumentView::p_wireGestures()
{
    m_gestureChain->addGesture(m_scaleGesture);
    m_gestureChain->addGesture(m_panGesture);
    m_gestureChain->addGestureStateDependency(m_scaleGesture, m_panGesture, &OXLRDocumentView::p_isGestureActive);
    m_gestureChain->addGesture(m_swipeGesture);
    m_gestureChain->addGestureStateDependency(m_scaleGesture, m_swipeGesture, &OXLRDocumentView::p_isGestureActive);
    m_gestureChain->addGesture(m_longPressGesture);
    m_longPressGesture->binding = [this](input::Gesture& g, Eigen::Vector2f p) { p_handleLongPress(g, p); };
    // The single tap fires no sooner than the double tap's longest interval, so a second tap can
    // still turn the pair into a double tap, whose handler then resets the single tap.
    m_singleTapGesture->fireDelay = m_doubleTapGesture->maxTapInterval;
    // Stored directly: the validating setter is for user-facing counts.
    m_doubleTapGesture->numberOfTapNeeded = 2;
    m_gestureChain->addGesture(m_doubleTapGesture);
    m_gestureChain->addGesture(m_singleTapGesture);
    m_gestureChain->addGestureStateDependency(m_doubleTapGesture, m_singleTapGesture,
                                              &OXLRDocumentView::p_isGestureActive);
    m_scaleGesture->binding = [this](input::Gesture& g) { p_handleScale(g); };
    m_panGesture->binding = [this](input::Gesture& g) { p_handlePan(g); };
    m_swipeGesture->binding = [this](input::Gesture& g) { p_handleSwipe(g); };
    m_doubleTapGesture->binding = [this](input::Gesture& g, Eigen::Vector2f p) { p_handleDoubleTap(g, p); };
    m_singleTapGesture->binding = [this](input::Gesture& g, Eigen::Vector2f p) { p_handleTap(g, p); };
}

// Looks only at the first gesture of the pair: active when it is in GESTURE_ACTIVE.
bool OXLRDocumentView::p_isGestureActive(boost::shared_ptr<input::Gesture> first, boost::shared_ptr<input::Gesture>)
{
    return first->state() == input::Gesture::GESTURE_ACTIVE;
}

// ---- paging ----

int OXLRDocumentView::p_numberOfPages() const
{
    // With no document this is 0, so numberOfPagesAtIndex answers 1 and nextPageIndex answers
    // index + 1.
    return m_document ? m_document->numberOfPages() : 0;
}

// The first and the last page always stand alone; a page in between starts a group of
// m_pagesPerView, cut short at the end. With 10 pages and two per view: index 0 gives 1, 9 gives
// 1, 3 gives 2.
int OXLRDocumentView::numberOfPagesAtIndex(int index) const
{
    const int n = p_numberOfPages();
    if (index < 1 || index >= n - 1)
        return 1;
    return std::min(n - index, static_cast<int>(m_pagesPerView));
}

// With 10 pages and two per view: 0 goes to 1, 1 to 3, 7 to 9, and 9 to 10, which lies past the
// end and is refused by setPageIndex. An index of -1 goes to 0.
int OXLRDocumentView::nextPageIndex(int index) const
{
    const int n = p_numberOfPages();
    if (index < 1 || index >= n - 1)
        return index + 1;
    return index + std::min(n - index, static_cast<int>(m_pagesPerView));
}

// Steps back by the group size, but by no more than the index itself, and at least by 1: with two
// per view, 3 goes to 1, 1 to 0, and 0 to -1, the index the left slot gets on the first page.
int OXLRDocumentView::previousPageIndex(int index) const
{
    return index - std::min(std::max(index, 1), static_cast<int>(m_pagesPerView));
}

int OXLRDocumentView::pageIndex() const
{
    return m_pageIndex;
}

void OXLRDocumentView::previousPage()
{
    setPageIndex(previousPageIndex(m_pageIndex));
}

void OXLRDocumentView::nextPage()
{
    setPageIndex(nextPageIndex(m_pageIndex));
}

void OXLRDocumentView::p_loadPages(int index)
{
    // -1 means nothing to show, as when update() sees a resize before any document was set.
    if (index == -1)
        return;
    // The old three views are stopped and taken out of the node tree before the new ones are
    // added.
    p_releasePages();
    const int prev = previousPageIndex(index);
    const int next = nextPageIndex(index);
    const Eigen::Vector3f noSize = Eigen::Vector3f::Zero();
    // The side views may be given -1 or an index past the last page, on the first and last pages.
    m_leftPage = boost::make_shared<OXLRPageView>(renderer(), m_document, prev, noSize, numberOfPagesAtIndex(prev));
    m_centerPage =
        boost::make_shared<OXLRPageView>(renderer(), m_document, index, noSize, numberOfPagesAtIndex(index));
    m_rightPage = boost::make_shared<OXLRPageView>(renderer(), m_document, next, noSize, numberOfPagesAtIndex(next));
    addNode(m_centerPage);
    addNode(m_leftPage);
    addNode(m_rightPage);
    // Set last, once all three views exist and have been added.
    m_pageIndex = index;
}

void OXLRDocumentView::p_releasePages()
{
    // Nothing to do before the first row is built; the pointers themselves are left set here and
    // only closeDocument resets them.
    if (!m_leftPage && !m_centerPage && !m_rightPage)
        return;
    // All three are asked to stop before any is waited on.
    for (const boost::shared_ptr<OXLRPageView>& page : {m_leftPage, m_centerPage, m_rightPage}) {
        if (page)
            page->requestStop();
    }
    // Joined here, not when their last owner lets go: a rebuild ending its
    // swap holds its view for a moment, and the view would then go on the
    // worker's own thread, after the renderer and the texture loader that
    // its tiles still use.
    for (const boost::shared_ptr<OXLRPageView>& page : {m_leftPage, m_centerPage, m_rightPage}) {
        if (page)
            page->stop();
    }
    removeNode(m_leftPage);
    removeNode(m_centerPage);
    removeNode(m_rightPage);
}

bool OXLRDocumentView::p_validateDocumentViewState() const
{
    // Checks every part rather than stopping at the first one missing, so the log names all that
    // are missing.
    bool valid = true;
    if (!m_document) {
        OX_LOG_ERROR("Document is null.");
        valid = false;
    }
    if (!m_leftPage) {
        OX_LOG_ERROR("left page is null.");
        valid = false;
    }
    if (!m_centerPage) {
        OX_LOG_ERROR("Center page is null.");
        valid = false;
    }
    if (!m_rightPage) {
        OX_LOG_ERROR("right page is null.");
        valid = false;
    }
    return valid;
}

void OXLRDocumentView::p_layoutPages()
{
    if (!p_validateDocumentViewState())
        return;
    // Each page view is as large as the whole view; with a width of 1024 they stand at x = -1044,
    // 0 and 1044.
    const float width = size().x();
    const float height = size().y();
    // Recorded so update() can tell when the view has been resized since this layout.
    m_layoutSize = Eigen::Vector2f(width, height);
    const boost::shared_ptr<OXLRPageView> row[] = {m_leftPage, m_centerPage, m_rightPage};
    float x = -(width + kPageGap);
    for (const boost::shared_ptr<OXLRPageView>& page : row) {
        page->setPosition(Eigen::Vector3f(x, 0.f, 0.f));
        page->setSize(Eigen::Vector3f(width, height, 0.f));
        x += width + kPageGap;
    }
    // Brings the centre to the front, above the side pages that were added after it.
    bringNodeToFront(m_centerPage);
}

void OXLRDocumentView::setPageIndex(int index)
{
    if (!m_document) {
        OX_LOG_ERROR("Can't set page index, document is null.");
        return;
    }
    const int n = p_numberOfPages();
    if (index < 0 || index >= n) {
        OX_LOG_ERROR("Invalid document page index %d document has %d pages", index, n);
        return;
    }
    // Counted even when the index does not change: a running turn compares this count on ending,
    // so any page call made meanwhile wins over the turn, even one for the current page.
    ++m_pageCalls;
    if (index == m_pageIndex)
        return;
    // A zoom drives the page view that was centre when it began, and would
    // go on zooming it at the side of the row, to come back zoomed; a
    // centring would go on sliding the row under the new page.
    if (m_state == STATE_ZOOMING || m_state == STATE_CENTERING)
        p_endAnimationWhereItStands();
    // With no row yet the three views are built; otherwise the existing ones are rotated or
    // re-paged.
    if (m_pageIndex == -1)
        p_loadPages(index);
    else
        p_updatePageIndex(index);
    // The rotation moved views between slots, so positions and sizes are set again.
    p_layoutPages();
}

void OXLRDocumentView::p_updatePageIndex(int index)
{
    if (!p_validateDocumentViewState())
        return;
    if (index >= p_numberOfPages() || index < 0) {
        OX_LOG_ERROR("Invalid page index %d", index);
        return;
    }
    const int old = m_pageIndex;
    if (index == old)
        return;
    // The leaving page is fitted before the shift, while m_centerPage still points at it.
    m_pageIndex = index;
    p_fitLeavingCentrePage();
    // A negative distance means the new index is ahead of the old one.
    const int distance = old - index;
    if (distance < 0)
        p_shiftPagesForward(-distance, index);
    else
        p_shiftPagesBackward(distance, index);
    // The delegate is told only after the row shows the new page.
    p_tellScrollToPage(index);
}

// The gestures took their bases from the page that leaves the centre: the
// next drag and pinch go on from the fitted page that comes, not from where
// the zoomed one was scrolled.
void OXLRDocumentView::p_fitLeavingCentrePage()
{
    // The gesture bases held row scroll plus page scroll (see p_syncGestures); taking the page
    // part away leaves the row part: a reference of (300, 50) with a page scroll of (280, 50)
    // becomes (20, 0).
    const Eigen::Vector2f leftScroll = m_centerPage->scrollPosition();
    m_centerPage->setScrollPosition(Eigen::Vector2f::Zero());
    m_centerPage->setZoomScale(1.f);
    m_panReference -= leftScroll;
    m_panGesture->offset -= leftScroll;
    m_scaleGesture->baseScale = 1.f;
}

void OXLRDocumentView::p_repage(const boost::shared_ptr<OXLRPageView>& page, int index)
{
    // The view is kept and only given another page and group size.
    page->setPage(index, numberOfPagesAtIndex(index));
}

void OXLRDocumentView::p_shiftPagesBackward(int distance, int index)
{
    const int prev = previousPageIndex(index);
    const int next = nextPageIndex(index);
    // A step back of one row: the old left view becomes the centre and already shows the page; the
    // old centre becomes the right view, and the old right view moves round to the left and is the
    // only one re-paged.
    if (index + distance == next || distance == 1) {
        boost::shared_ptr<OXLRPageView> oldLeft = m_leftPage;
        m_leftPage = m_rightPage;
        m_rightPage = m_centerPage;
        m_centerPage = oldLeft;
        p_repage(m_leftPage, prev);
    } else if (distance == 2) {
        std::swap(m_leftPage, m_rightPage);
        p_repage(m_centerPage, index);
        p_repage(m_leftPage, prev);
    } else {
        p_repage(m_leftPage, prev);
        p_repage(m_centerPage, index);
        p_repage(m_rightPage, next);
    }
}

void OXLRDocumentView::p_shiftPagesForward(int distance, int index)
{
    const int prev = previousPageIndex(index);
    const int next = nextPageIndex(index);
    // The mirror of p_shiftPagesBackward: the old right view becomes the centre, the old centre
    // the left, and the old left moves round to the right and is re-paged to the next page.
    if (index - distance == prev || distance == 1) {
        boost::shared_ptr<OXLRPageView> oldRight = m_rightPage;
        m_rightPage = m_leftPage;
        m_leftPage = m_centerPage;
        m_centerPage = oldRight;
        p_repage(m_rightPage, next);
    } else if (distance == 2) {
        std::swap(m_leftPage, m_rightPage);
        p_repage(m_centerPage, index);
        p_repage(m_rightPage, next);
    } else {
        p_repage(m_leftPage, prev);
        p_repage(m_centerPage, index);
        p_repage(m_rightPage, next);
    }
}

bool OXLRDocumentView::setDocument(const boost::shared_ptr<OXLRMemoryMapped>& document)
{
    // The same document keeps its page, zoom and any animation under way.
    if (document == m_document)
        return true;
    // Nothing begun on the document shown goes on with the new one: a turn's
    // end would move it off its first page, a zoom would zoom its page, and a
    // touch would drag or tap it.
    p_restRow();
    p_forgetTouch();
    m_document = document;
    // A new document always opens at its first page, on three newly built views; p_loadPages
    // releases the old ones.
    p_loadPages(0);
    p_layoutPages();
    return true;
}

void OXLRDocumentView::closeDocument()
{
    // Stops and removes the views, then drops them; a page index of -1 makes the next setPageIndex
    // build a new row.
    p_releasePages();
    m_leftPage.reset();
    m_centerPage.reset();
    m_rightPage.reset();
    m_document.reset();
    m_pageIndex = -1;
}

void OXLRDocumentView::setPagesPerView(int count)
{
    if (count == m_pagesPerView)
        return;
    m_pagesPerView = count;
    const int index = m_pageIndex;
    // On an even page other than the first, the view moves to the page before it: switching to two
    // per view on page 4 shows page 3 through the usual shift.
    if (index % 2 == 0 && index != 0) {
        setPageIndex(index - 1);
        return;
    }
    // Otherwise -1 gets past setPageIndex's same-index check and rebuilds the row with the new
    // group sizes at the same index.
    m_pageIndex = -1;
    setPageIndex(index);
}

Eigen::Vector2f OXLRDocumentView::pageSize(int index) const
{
    // Zero stands for no document or no such page.
    if (!m_document)
        return Eigen::Vector2f::Zero();
    const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(index);
    if (!page)
        return Eigen::Vector2f::Zero();
    const KRMultiLayerRaster::Document_Page& message = page->message();
    return Eigen::Vector2f(message.size().width(), message.size().height());
}

void OXLRDocumentView::update(double elapsed)
{
    const float width = size().x();
    const float height = size().y();
    // The first layout finds m_layoutSize at zero and only lays out; a later resize rebuilds the
    // row first. Either way this frame's animation or glide step is skipped.
    if (width != m_layoutSize.x() || height != m_layoutSize.y()) {
        OX_LOG_DEBUG("Document view size has change from %f, %f to %f, %f", m_layoutSize.x(), m_layoutSize.y(), width,
                     height);
        if (m_layoutSize.x() != 0.f || m_layoutSize.y() != 0.f)
            p_loadPages(m_pageIndex);
        p_layoutPages();
        return;
    }
    // Animations advance by elapsed only in their own states; the glide moves one fixed step per
    // update, whatever the time elapsed.
    switch (m_state) {
    case STATE_CENTERING:
    case STATE_PREVIOUS_PAGE_TURN:
    case STATE_NEXT_PAGE_TURN:
    case STATE_ZOOMING:
        if (p_isAnimationRunning())
            m_animation->update(elapsed);
        break;
    case STATE_INERTIA:
        p_updateInertia();
        break;
    case STATE_IDLE:
        break;
    }
}

// ---- delegate ----

void OXLRDocumentView::setDelegate(const boost::weak_ptr<OXLRDocumentViewDelegate>& delegate)
{
    m_delegate = delegate;
}

boost::shared_ptr<OXLRDocumentViewDelegate> OXLRDocumentView::delegate() const
{
    // Callers check the answer: every tell helper below does nothing once the delegate is gone.
    boost::shared_ptr<OXLRDocumentViewDelegate> locked = m_delegate.lock();
    if (!locked)
        OX_LOG_ERROR("Document view delegate has been destroyed !");
    return locked;
}

boost::shared_ptr<OXLRDocumentView> OXLRDocumentView::p_self()
{
    // shared_from_this needs the view to be owned by a shared pointer when a delegate is told.
    return boost::static_pointer_cast<OXLRDocumentView>(shared_from_this());
}

void OXLRDocumentView::p_tellScrollToPage(int index)
{
    if (boost::shared_ptr<OXLRDocumentViewDelegate> listener = delegate())
        listener->onScrollToPage(p_self(), index);
}

void OXLRDocumentView::p_tellScrollBeyondLastPage()
{
    if (boost::shared_ptr<OXLRDocumentViewDelegate> listener = delegate())
        listener->onScrollBeyondLastPage(p_self());
}

void OXLRDocumentView::p_tellScrollBeforeFirstPage()
{
    if (boost::shared_ptr<OXLRDocumentViewDelegate> listener = delegate())
        listener->onScrollBeforeFirstPage(p_self());
}

// The record names the handler that reports the tap, function, not this helper.
void OXLRDocumentView::p_tellPageTap(const Eigen::Vector2f& position, bool longPress, const char* function)
{
    if (!m_centerPage)
        return;
    const Eigen::Vector2f documentPoint = m_centerPage->screenToDocCoord(position);
    boost::shared_ptr<OXLRDocumentViewDelegate> listener = delegate();
    if (!listener)
        return;
    // A point of exactly (0, 0) from screenToDocCoord is not reported.
    if (documentPoint.x() == 0.f && documentPoint.y() == 0.f)
        return;
    if (longPress) {
        listener->onPageLongTap(p_self(), documentPoint);
        return;
    }
    // Only a single tap is logged, under the name of the handler that was passed in.
    oxengine::util::log(__FILE__, __LINE__, function, oxengine::util::kLogDebug,
                        "Calling delegate with document coord %f, %f", documentPoint.x(), documentPoint.y());
    listener->onPageTap(p_self(), documentPoint);
}

// ---- input ----

void OXLRDocumentView::onInputEvent(const input::InputEvent& event)
{
    // While an animation runs, touches are dropped and the gestures reset, so no gesture picks up
    // a touch begun mid-animation.
    if (p_isAnimationRunning()) {
        m_gestureChain->resetAll();
        return;
    }
    // Any new touch ends a glide, and p_stopInertia syncs the gesture bases to where the glide
    // left the page.
    if (m_state == STATE_INERTIA)
        p_stopInertia();
    m_gestureChain->processEvent(event);
}

bool OXLRDocumentView::p_isAnimationRunning() const
{
    // A finished animation stays in m_animation but no longer counts as running.
    return m_animation && m_animation->state != renderer::Animation::ANIMATION_STOPPED;
}

void OXLRDocumentView::p_forgetTouch()
{
    m_gestureChain->resetAll();
}

void OXLRDocumentView::setDocumentScroll(const Eigen::Vector2f& scroll)
{
    // True only when the row goes from off centre to exactly zero; isZero(0.f) asks for exact
    // zeros.
    const bool comesToRest = scroll.isZero(0.f) && !m_documentScroll.isZero(0.f);
    m_documentScroll = scroll;
    setTransform(translation(scroll));
    // Moving the row leaves the centre page view's own transform as it was,
    // so nothing else asks it to rebuild: its last rebuild may have been made
    // while the row was away, for the part of it then in view.
    if (comesToRest && m_centerPage)
        m_centerPage->setNeedsUpdate(true);
}

void OXLRDocumentView::setDocumentScrollX(float x)
{
    setDocumentScroll(Eigen::Vector2f(x, 0.f));
}

void OXLRDocumentView::p_syncGestures()
{
    // The pan gesture's offset becomes row scroll plus page scroll, which p_handlePanActive adds
    // to each drag's translation, and the next pinch multiplies the current zoom.
    const Eigen::Vector2f pageScroll = m_centerPage ? m_centerPage->scrollPosition() : Eigen::Vector2f::Zero();
    m_panReference = m_documentScroll + pageScroll;
    m_panGesture->offset = m_panReference;
    if (m_centerPage)
        m_scaleGesture->baseScale = m_centerPage->zoomScale();
}

void OXLRDocumentView::p_resetGestureBases()
{
    // Zeroes the bases, for after a turn or a document change when the new centre page is fitted.
    m_panReference = Eigen::Vector2f::Zero();
    m_panGesture->offset = Eigen::Vector2f::Zero();
    m_scaleGesture->baseScale = 1.f;
}

// A turn, zoom or slide under way brings the row to rest itself; replaced,
// a turn would end at once and its page slide in from where the row stood.
void OXLRDocumentView::cancelTouch()
{
    p_forgetTouch();
    if (p_isAnimationRunning())
        return;
    p_comeToRest();
}

// As a lift that turns nothing leaves the row and the zoom: slid back and
// sprung into the useful zooms, or, already there, the next drag and pinch
// taken from where this touch left the page.
void OXLRDocumentView::p_comeToRest()
{
    // Example: zoom 0.8 animates back to 1; zoom 1.5 with a largest resting zoom of 3 and the row
    // at 0 only syncs the bases.
    const float zoom = m_centerPage ? m_centerPage->zoomScale() : 1.f;
    const bool zoomOutOfRange = m_centerPage && (zoom < 1.f || zoom > p_largestRestingZoom());
    if (m_documentScroll.x() != 0.f || zoomOutOfRange)
        p_animateToCenter();
    else
        p_syncGestures();
}

float OXLRDocumentView::p_largestRestingZoom() const
{
    // Never below 1, even for a page whose own largest zoom is smaller.
    return m_centerPage ? std::max(1.f, m_centerPage->maxZoomScale()) : 1.f;
}

void OXLRDocumentView::p_handlePan(input::Gesture& gesture)
{
    try {
        // A gesture that is no PanGesture makes this cast throw std::bad_cast, which is caught and
        // logged; states other than active and stop are ignored.
        input::PanGesture& pan = dynamic_cast<input::PanGesture&>(gesture);
        if (pan.state() == input::Gesture::GESTURE_ACTIVE)
            p_handlePanActive(pan);
        else if (pan.state() == input::Gesture::GESTURE_STOP)
            p_handlePanRelease(pan, __func__);
    } catch (const std::exception& e) {
        OX_LOG_ERROR("Exception %s", e.what());
    }
}

void OXLRDocumentView::p_handlePanActive(input::PanGesture& pan)
{
    // The drag's whole travel measured from rest, since the offset holds the scroll when the drag
    // began.
    const Eigen::Vector2f combined = pan.offset + pan.translation;
    if (!m_centerPage)
        return;
    Eigen::Vector2f pageScroll;
    Eigen::Vector2f overflow;
    p_distributePanOffset(combined, pageScroll, overflow);
    // Only the horizontal overflow moves the row; whatever the page cannot scroll vertically is
    // dropped.
    setDocumentScroll(Eigen::Vector2f(overflow.x(), 0.f));
    m_centerPage->setScrollPosition(pageScroll);
    // A row moving right uncovers the left page view, a row moving left the right one, which is
    // asked to update.
    if (overflow.x() > 0.f && m_leftPage)
        m_leftPage->setNeedsUpdate(true);
    else if (overflow.x() < 0.f && m_rightPage)
        m_rightPage->setNeedsUpdate(true);
}

// The record names the pan handler, function, that hands the release over.
void OXLRDocumentView::p_handlePanRelease(input::PanGesture& pan, const char* function)
{
    const float rowX = m_documentScroll.x();
    // A turn needs the row moved more than half the view width: at a width of 1024, a row at -600
    // turns to the next page.
    const bool turn = std::fabs(rowX) > 0.5f * size().x();
    // Less than one unit of row travel counts as not moved.
    bool moved = std::fabs(rowX) >= 1.f;
    oxengine::util::log(__FILE__, __LINE__, function, oxengine::util::kLogDebug,
                        "Page turn threshold %d document scroll %f, page index %d", turn ? 1 : 0, rowX,
                        static_cast<int>(m_pageIndex));
    if (turn) {
        // Reset so the swipe gesture does not act on this same touch as well.
        m_swipeGesture->reset();
        if (rowX > 0.f) {
            if (m_pageIndex > 0) {
                p_animateToPreviousPage();
                moved = false;
            } else {
                // On the first page nothing turns; moved stays true, so the row slides back after
                // the delegate is told.
                p_tellScrollBeforeFirstPage();
            }
        } else if (rowX < 0.f) {
            if (m_pageIndex < p_numberOfPages() - 1) {
                p_animateToNextPage();
                moved = false;
            } else {
                p_tellScrollBeyondLastPage();
            }
        }
    }
    if (moved) {
        p_animateToCenter();
        return;
    }
    // A turn that has started has taken the view out of STATE_IDLE and finishes by itself.
    if (m_state != STATE_IDLE)
        return;
    // The row had moved by less than a unit; it is set back exactly, and the page glides on with
    // the pan's last delta, which p_updateInertia adds to the page scroll each update.
    setDocumentScrollX(0.f);
    p_startInertia(pan.delta);
    p_syncGestures();
}

Eigen::Vector2f OXLRDocumentView::p_fittedMargins() const
{
    // The centre page's content offset at zoom 1; p_contentMargins scales it with the zoom, so (0,
    // 40) at zoom 2 gives (0, 80).
    return m_centerPage->contentOffset();
}

Eigen::Vector2f OXLRDocumentView::p_contentMargins() const
{
    return m_centerPage->zoomScale() * p_fittedMargins();
}

void OXLRDocumentView::p_distributePanOffset(const Eigen::Vector2f& pan, Eigen::Vector2f& pageScroll,
                                             Eigen::Vector2f& overflow)
{
    // box is the page's rectangle with the current scroll taken back out, where it would stand
    // with no page scroll.
    const Eigen::Vector2f scroll = m_centerPage->scrollPosition();
    oxengine::math::Rect box = renderer::nodeRectInParent(m_centerPage);
    box.left -= scroll.x();
    box.right -= scroll.x();
    box.top -= scroll.y();
    box.bottom -= scroll.y();
    const Eigen::Vector2f margins = p_contentMargins();
    const float width = size().x();
    const float height = size().y();
    pageScroll = Eigen::Vector2f::Zero();
    overflow = Eigen::Vector2f::Zero();
    // To the right, the page scrolls at most until the content's left edge reaches the view's left
    // edge: content edge at -500 and a pan of 700 give a page scroll of 500, and the other 200
    // moves the row. A fitted page, whose edge is not left of the view, gives 0, so the whole pan
    // moves the row.
    if (pan.x() >= 0.f)
        pageScroll.x() = rintf(std::min(pan.x(), std::max(-(box.left + margins.x()), 0.f)));
    else
        pageScroll.x() = rintf(std::max(pan.x(), std::min(width - (box.right - margins.x()), 0.f)));
    // The same along y, between the content's bottom and top edges; page scrolls are rounded to
    // whole units.
    if (pan.y() >= 0.f)
        pageScroll.y() = rintf(std::min(pan.y(), std::max(-(box.bottom + margins.y()), 0.f)));
    else
        pageScroll.y() = rintf(std::max(pan.y(), std::min(height - (box.top - margins.y()), 0.f)));
    // The row gets only what the page scroll could not take; it is worked out in double and takes
    // the pan's sign.
    if (std::fabs(pageScroll.x()) < std::fabs(pan.x())) {
        const double sign = pan.x() < 0.f ? -1.0 : 1.0;
        overflow.x() = static_cast<float>(sign * (std::fabs(static_cast<double>(pan.x())) -
                                                  std::fabs(static_cast<double>(pageScroll.x()))));
    }
}

void OXLRDocumentView::p_handleSwipe(input::Gesture& gesture)
{
    try {
        if (!m_centerPage) {
            OX_LOG_ERROR("Center page is null !");
            return;
        }
        const input::SwipeGesture& swipe = dynamic_cast<const input::SwipeGesture&>(gesture);
        const input::SwipeGesture::Direction direction = swipe.direction;
        // Zoomed in, a swipe only turns once the row has been pulled past 40 the same way: a row
        // at 50 with a swipe right turns back, at 30 it is ignored, so a swipe over a zoomed page
        // only scrolls it.
        if (m_centerPage->zoomScale() > 1.f) {
            const float rowX = m_documentScroll.x();
            const bool pulledRight = direction == input::SwipeGesture::SWIPE_RIGHT && rowX > kZoomedSwipeDistance;
            const bool pulledLeft = direction == input::SwipeGesture::SWIPE_LEFT && rowX < -kZoomedSwipeDistance;
            if (rowX == 0.f || (!pulledRight && !pulledLeft))
                return;
        }
        if (direction == input::SwipeGesture::SWIPE_RIGHT) {
            if (m_pageIndex > 0)
                p_animateToPreviousPage();
            else
                p_tellScrollBeforeFirstPage();
        } else if (direction == input::SwipeGesture::SWIPE_LEFT) {
            if (m_pageIndex < p_numberOfPages() - 1)
                p_animateToNextPage();
            else
                p_tellScrollBeyondLastPage();
        }
    } catch (const std::exception& e) {
        OX_LOG_ERROR("Exception %s", e.what());
    } catch (...) {
        OX_LOG_ERROR("Exception.");
    }
}

void OXLRDocumentView::p_handleScale(input::Gesture& gesture)
{
    try {
        input::ScaleGesture& pinch = dynamic_cast<input::ScaleGesture&>(gesture);
        if (pinch.state() == input::Gesture::GESTURE_ACTIVE) {
            // The pinch multiplies the zoom the gesture began from, then is clamped: a base of 2
            // pinched by 6 gives 12, held at 10.
            const float zoom = std::min(std::max(pinch.baseScale * pinch.scale, kMinPinchZoom), kMaxPinchZoom);
            if (m_centerPage) {
                m_centerPage->setZoomScale(zoom);
                // Each zoom step puts the content edges back against the view so no empty margin
                // opens.
                p_clampCenterPageScrollToEdge();
            }
        } else if (pinch.state() == input::Gesture::GESTURE_STOP && m_centerPage) {
            // On release p_animateToCenter brings the zoom back between 1 and the largest resting
            // zoom and slides the row back.
            p_animateToCenter();
        }
    } catch (const std::exception& e) {
        OX_LOG_ERROR("Exception %s", e.what());
    }
}

void OXLRDocumentView::p_handleTap(input::Gesture&, Eigen::Vector2f position)
{
    // A tap that has fired as single starts the double tap's count afresh.
    m_doubleTapGesture->reset();
    p_tellPageTap(position, false, __func__);
}

void OXLRDocumentView::p_handleLongPress(input::Gesture&, Eigen::Vector2f position)
{
    // The whole chain is reset so this touch neither drags nor taps once the long press has fired.
    m_gestureChain->resetAll();
    p_tellPageTap(position, true, __func__);
}

void OXLRDocumentView::p_handleDoubleTap(input::Gesture&, Eigen::Vector2f position)
{
    if (!m_centerPage)
        return;
    const float maxZoom = m_centerPage->maxZoomScale();
    m_singleTapGesture->reset();
    const float zoom = m_centerPage->zoomScale();
    // Zoomed in, the target point zoom * pageSize / 2 is the zoomed page's centre, so
    // p_zoomTargetScroll starts from a zero scroll and the page returns to fit.
    if (zoom > 1.f) {
        const Eigen::Vector2f pageSize(m_centerPage->size().x(), m_centerPage->size().y());
        zoomToPointWithScaleAnimated(zoom * pageSize / 2.f, 1.f, true);
        return;
    }
    // At zoom 1 or less, the tap is taken into the centre page's frame and zoomed to the page's
    // largest zoom; a largest zoom below 1 is refused by zoomToPointWithScaleAnimated.
    const Eigen::Vector2f point = unproject(renderer()->localTransformForNode(m_centerPage), position);
    zoomToPointWithScaleAnimated(point, maxZoom, true);
}

// ---- edges and inertia ----

void OXLRDocumentView::p_clampCenterPageScrollToEdge()
{
    if (!m_centerPage) {
        OX_LOG_ERROR("Center page is null.");
        return;
    }
    const oxengine::math::Rect box = renderer::nodeRectInParent(m_centerPage);
    const Eigen::Vector2f margins = p_contentMargins();
    const float width = size().x();
    const float height = size().y();
    // Each gap is how far a content edge stands inside the view, leaving empty space on that side;
    // 0 when the content reaches past it.
    const float gapLeft = std::max(box.left + margins.x(), 0.f);
    const float gapRight = std::max(width - (box.right - margins.x()), 0.f);
    const float gapBottom = std::max(box.bottom + margins.y(), 0.f);
    const float gapTop = std::max(height - (box.top - margins.y()), 0.f);
    float dx = 0.f;
    // A gap on one side only is closed by shifting the page scroll: gapLeft 30 and gapRight 0 give
    // dx = -30. Gaps on both sides mean content narrower than the view, and that axis is left
    // alone.
    if (!(gapLeft > 0.f && gapRight > 0.f))
        dx = gapLeft > 0.f ? -gapLeft : gapRight;
    float dy = 0.f;
    if (!(gapTop > 0.f && gapBottom > 0.f))
        dy = gapTop > 0.f ? gapTop : -gapBottom;
    // At zoom 1 or below, the page scroll is simply reset to zero.
    if (m_centerPage->zoomScale() > 1.f)
        m_centerPage->setScrollPosition(m_centerPage->scrollPosition() + Eigen::Vector2f(dx, dy));
    else
        m_centerPage->setScrollPosition(Eigen::Vector2f::Zero());
}

void OXLRDocumentView::p_startInertia(const Eigen::Vector2f& velocity)
{
    m_inertiaVelocity = velocity;
    // From now on update() runs p_updateInertia each frame, until any touch or the slowdown stops
    // it.
    m_state = STATE_INERTIA;
}

void OXLRDocumentView::p_stopInertia()
{
    m_inertiaVelocity = Eigen::Vector2f::Zero();
    // Syncs the bases so the next drag starts from where the glide ended.
    p_syncGestures();
    m_state = STATE_IDLE;
}

void OXLRDocumentView::p_updateInertia()
{
    const Eigen::Vector2f velocity = m_inertiaVelocity;
    if (velocity.isZero(0.f)) {
        p_stopInertia();
        return;
    }
    // Unit direction of travel; the zero velocity is dealt with above, before this division.
    const Eigen::Vector2f direction = velocity / velocity.norm();
    if (m_centerPage) {
        // The step is applied and clamped before the stop checks, so the last speed still moves
        // the page.
        m_centerPage->setScrollPosition(m_centerPage->scrollPosition() + velocity);
        p_clampCenterPageScrollToEdge();
    }
    const Eigen::Vector2f drag = -kInertiaDragFactor * velocity.squaredNorm() * direction;
    if (drag.squaredNorm() <= kInertiaStop) {
        p_stopInertia();
        return;
    }
    m_inertiaVelocity = velocity + drag;
    // A drag larger than the speed reverses the velocity, which ends the glide: speed 300 meets a
    // drag of 0.005 * 90000 = 450.
    if (m_inertiaVelocity.normalized().dot(direction) < 0.f)
        p_stopInertia();
}

// ---- animations ----

boost::shared_ptr<renderer::Animation> OXLRDocumentView::p_makeAnimation(const char* name)
{
    // Every animation of this view is made with this name and the 0.4 s duration.
    return boost::make_shared<renderer::Animation>(name, kAnimationDuration);
}

void OXLRDocumentView::p_startAnimation(const boost::shared_ptr<renderer::Animation>& animation, State state)
{
    // The replaced animation, if still running, runs its stop handler here.
    m_animation = animation;
    // Setting the state along with the animation is what makes update() advance it.
    m_state = state;
}

void OXLRDocumentView::p_dropAnimation()
{
    // A running animation calls its stop handler when it goes.
    if (m_animation) {
        // The handlers are cleared first, so dropping the animation calls nothing back into this
        // view.
        m_animation->onStop.clear();
        m_animation->onUpdate.clear();
    }
    m_animation.reset();
}

void OXLRDocumentView::p_endAnimationWhereItStands()
{
    // The page view keeps whatever zoom and scroll it had reached; only the row is put back to
    // zero and the bases synced to that.
    p_dropAnimation();
    m_state = STATE_IDLE;
    setDocumentScroll(Eigen::Vector2f::Zero());
    p_syncGestures();
}

void OXLRDocumentView::p_restRow()
{
    p_endAnimationWhereItStands();
    // Also zeroes the gesture bases, for a new document whose first page is fitted.
    p_resetGestureBases();
}

void OXLRDocumentView::p_bindZoomKey(renderer::Animation& animation, float from, float to)
{
    // Bound to the page view of this moment: the animation keeps driving it
    // even if the row is re-paged meanwhile. Weakly: the animation is kept
    // after it ends, and must not keep a page view, its worker and its
    // textures past the row, nor past the renderer when the document closes.
    const boost::weak_ptr<OXLRPageView> bound = m_centerPage;
    // Drives the bound view's zoom from from to to for as long as the animation runs.
    animation.addAnimationForKey("zoomScale", from, to,
                                 [bound](renderer::Animation&, const renderer::Animation::ValueEntry&, float value) {
                                     if (const boost::shared_ptr<OXLRPageView> page = bound.lock())
                                         page->setZoomScale(value);
                                 });
}

void OXLRDocumentView::p_bindDocumentScrollKey(renderer::Animation& animation, float to)
{
    // Slides the row from where it stands to to, through setDocumentScrollX, so y stays 0.
    animation.addAnimationForKey(
        "documentScroll", m_documentScroll.x(), to,
        [this](renderer::Animation&, const renderer::Animation::ValueEntry&, float value) { setDocumentScrollX(value); });
}

void OXLRDocumentView::p_animateToNextPage()
{
    boost::shared_ptr<renderer::Animation> animation = p_makeAnimation("documentViewNextPageTurnAnimation");
    // The page-call count when the turn begins; p_pageTurnDidFinish turns only if it is unchanged
    // at the end.
    const unsigned pageCalls = m_pageCalls;
    animation->onStop = [this, pageCalls](renderer::Animation& a) { p_nextPageTurnDidFinish(a, pageCalls); };
    // Slides the row left by one page plus the gap, -1044 at a width of 1024, bringing the right
    // page view to the centre.
    p_bindDocumentScrollKey(*animation, -kPageGap - size().x());
    p_startAnimation(animation, STATE_NEXT_PAGE_TURN);
}

void OXLRDocumentView::p_animateToPreviousPage()
{
    boost::shared_ptr<renderer::Animation> animation = p_makeAnimation("documentViewPreviousPageTurnAnimation");
    const unsigned pageCalls = m_pageCalls;
    animation->onStop = [this, pageCalls](renderer::Animation& a) { p_previousPageTurnDidFinish(a, pageCalls); };
    // Slides the row right by one page plus the gap, bringing the left page view to the centre.
    p_bindDocumentScrollKey(*animation, size().x() + kPageGap);
    p_startAnimation(animation, STATE_PREVIOUS_PAGE_TURN);
}

void OXLRDocumentView::p_animateToCenter()
{
    boost::shared_ptr<renderer::Animation> animation = p_makeAnimation("documentViewCenterAnimation");
    animation->onUpdate = [this](renderer::Animation& a) { p_centerAnimationDidUpdate(a); };
    animation->onStop = [this](renderer::Animation& a) { p_zoomAnimationDidFinish(a); };
    // The zoom is bound only when it lies outside 1 to the largest resting zoom, and the row only
    // when off centre; with neither, the animation still runs its 0.4 s, clamping the page edges
    // on each update.
    if (m_centerPage) {
        const float zoom = m_centerPage->zoomScale();
        const float maxZoom = p_largestRestingZoom();
        if (zoom > maxZoom)
            p_bindZoomKey(*animation, zoom, maxZoom);
        else if (zoom < 1.f)
            p_bindZoomKey(*animation, zoom, 1.f);
    }
    if (m_documentScroll.x() != 0.f)
        p_bindDocumentScrollKey(*animation, 0.f);
    p_startAnimation(animation, STATE_CENTERING);
}

void OXLRDocumentView::p_zoomAnimationDidFinish(renderer::Animation&)
{
    // Shared by the centring and the zoom animation: the next gesture starts from where either
    // left the page.
    p_syncGestures();
    m_state = STATE_IDLE;
}

void OXLRDocumentView::p_centerAnimationDidUpdate(renderer::Animation&)
{
    // Each frame the page edges are clamped, so a shrinking zoom opens no empty margin.
    p_clampCenterPageScrollToEdge();
}

void OXLRDocumentView::p_nextPageTurnDidFinish(renderer::Animation&, unsigned pageCalls)
{
    // The index is worked out when the turn ends, from the page index that holds then.
    p_pageTurnDidFinish(pageCalls, nextPageIndex(m_pageIndex));
}

void OXLRDocumentView::p_previousPageTurnDidFinish(renderer::Animation&, unsigned pageCalls)
{
    p_pageTurnDidFinish(pageCalls, previousPageIndex(m_pageIndex));
}

// A page call made while the turn ran was asked for after the turn, even one
// for the page the turn leaves: the turn then only brings the row back under
// the page that call put in the middle.
void OXLRDocumentView::p_pageTurnDidFinish(unsigned pageCalls, int index)
{
    // Page scroll, gesture bases and row are put back before re-paging, so the view that slid into
    // the centre is fitted and the row looks as it did once the views are rotated under it.
    if (m_centerPage)
        m_centerPage->setScrollPosition(Eigen::Vector2f::Zero());
    p_resetGestureBases();
    setDocumentScroll(Eigen::Vector2f::Zero());
    if (m_pageCalls == pageCalls)
        setPageIndex(index);
    // Set after setPageIndex, which leaves a turn's animation alone since only zooming and
    // centring are ended there.
    m_state = STATE_IDLE;
}

// ---- zoom to a point ----

Eigen::Vector2f OXLRDocumentView::p_zoomTargetScroll(const Eigen::Vector2f& point, float scale) const
{
    const float zoom = m_centerPage->zoomScale();
    const Eigen::Vector2f pageSize(m_centerPage->size().x(), m_centerPage->size().y());
    // The point's distance from the zoomed page's centre, scaled to the new zoom: page 1000 x 800
    // at zoom 1, point (700, 400) and scale 3 give (-600, 0).
    Eigen::Vector2f target = -scale * (point - zoom * pageSize / 2.f);

    // content is the page's rectangle inset by the content margins; taking out the current zoom
    // and scroll, then applying scale, about the same anchor, gives where the content will lie at
    // the new zoom.
    const oxengine::math::Rect box = renderer::nodeRectInOwnFrame(m_centerPage);
    const Eigen::Vector2f margins = p_contentMargins();
    oxengine::math::Rect content = box;
    content.insets(margins.y(), margins.y(), margins.x(), margins.x());

    const Eigen::Vector3f aboutCentre(0.5f, 0.5f, 0.5f);
    Eigen::Matrix4f unzoom = Eigen::Matrix4f::Identity();
    unzoom(0, 0) = unzoom(1, 1) = unzoom(2, 2) = 1.f / zoom;
    const Eigen::Vector2f scroll = m_centerPage->scrollPosition();
    unzoom(0, 3) = -scroll.x();
    unzoom(1, 3) = -scroll.y();
    content.transform(unzoom, aboutCentre);
    Eigen::Matrix4f rezoom = Eigen::Matrix4f::Identity();
    rezoom(0, 0) = rezoom(1, 1) = rezoom(2, 2) = scale;
    content.transform(rezoom, aboutCentre);

    // The view's window as it will stand after the scroll, shifted back inside the content along
    // each axis, then centred along any axis where the content is smaller.
    oxengine::math::Rect window = box;
    window.transform(translation(-target), Eigen::Vector3f::Zero());
    target.x() -= shiftIntoContent(window.left, window.right, content.left, content.right);
    target.y() -= shiftIntoContent(window.bottom, window.top, content.bottom, content.top);
    centreContentSmallerThanView(content, pageSize, target);
    return target;
}

void OXLRDocumentView::zoomToPointWithScaleAnimated(const Eigen::Vector2f& point, float scale, bool animated)
{
    // Zooms below fit are refused, before anything moves.
    if (scale < 1.f) {
        OX_LOG_ERROR("Unable to perform zoom, scale factor %f too small", static_cast<double>(scale));
        return;
    }
    if (!m_centerPage) {
        OX_LOG_ERROR("Center page is null.");
        return;
    }
    const Eigen::Vector2f target = p_zoomTargetScroll(point, scale);
    // Without animation the zoom and scroll are set at once and the bases synced.
    if (!animated) {
        m_centerPage->setZoomScale(scale);
        m_centerPage->setScrollPosition(target);
        p_syncGestures();
        return;
    }
    const Eigen::Vector2f start = m_centerPage->scrollPosition();
    boost::shared_ptr<renderer::Animation> animation = p_makeAnimation("documentViewZoomAnimation");
    // The zoom key drives the zoom, and each update sets the scroll in step with it, so it only
    // reaches target once the zoom has reached scale.
    animation->onUpdate = [this, scale, start, target](renderer::Animation& a) {
        p_zoomAnimationDidUpdate(a, scale, start, target);
    };
    animation->onStop = [this](renderer::Animation& a) { p_zoomAnimationDidFinish(a); };
    p_bindZoomKey(*animation, m_centerPage->zoomScale(), scale);
    p_startAnimation(animation, STATE_ZOOMING);
}

void OXLRDocumentView::p_zoomAnimationDidUpdate(renderer::Animation& animation, float scale, Eigen::Vector2f from,
                                                Eigen::Vector2f to)
{
    if (!m_centerPage)
        return;
    // The scroll interpolated between start and target at the animation's progress, then
    // multiplied by the current zoom over the final one: at zoom 1 on the way to 3, a third of it.
    const Eigen::Vector2f step(animation.interpolator(animation.progress, from.x(), to.x()),
                               animation.interpolator(animation.progress, from.y(), to.y()));
    m_centerPage->setScrollPosition(m_centerPage->zoomScale() * step / scale);
}
