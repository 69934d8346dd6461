// Markdown from outside the page (an exercise's statement, which a file or a
// link brings) as HTML that can do nothing but show itself: HTML written in
// it is shown as text, a link goes only to a web or mail address and opens
// beside the page, and an image is its alternative text (the page fetches
// nothing for it).
import { Marked } from 'marked';

const escaped = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const kOpenableLink = /^(https?:|mailto:)/i;

const markdown = new Marked({
  gfm: true,
  renderer: {
    html: ({ text }) => escaped(text),
    link({ href, title, tokens }) {
      const text = this.parser.parseInline(tokens);
      if (!kOpenableLink.test(href)) return text;
      const titled = title ? ` title="${escaped(title)}"` : '';
      return `<a href="${escaped(href)}"${titled} target="_blank" rel="noopener noreferrer">${text}</a>`;
    },
    image: ({ text }) => escaped(text),
  },
});

export const renderMarkdown = (text) => markdown.parse(String(text));
